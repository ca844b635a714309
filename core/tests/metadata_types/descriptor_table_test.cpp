// The descriptor rows: every specific row, every generic type with its category, and the
// folder, suffix and label rules with all their exceptions.
#include <set>
#include <span>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "metadata_types/type_catalogue.h"

namespace quillmark::metadata_types {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Looks a type up by its catalogue name and returns its row. The lookup result is unwrapped with
// value() without a check, so callers pass only names the catalogue knows, as every table in this
// file does.
const TypeDescriptor& descriptor_of(std::string_view name) {
  return type_descriptor(metadata_type_from_name(name).value());
}

// Flattens each compared field to key, label and a trailing "|*" when it is numeric, so one
// ElementsAre can check order, labels and numeric flags at once. A numeric field with key "length"
// and label "Length" becomes "length|Length|*", while a non-numeric "label"/"Label" becomes
// "label|Label".
std::vector<std::string> compared_keys(const TypeDescriptor& descriptor) {
  std::vector<std::string> keys;
  for (const ComparedField& field : descriptor.compared_fields) {
    keys.push_back(field.key + "|" + field.label + (field.numeric ? "|*" : ""));
  }
  return keys;
}

// One expected row for a specific type. The brace lists in the test below fill these fields by
// position, in this order.
struct SpecificRowCase {
  MetadataType type;
  PathTemplate path_template;
  ListingKind listing_kind;
  std::string_view package_xml_name;
  std::string_view plural_label;
  std::string_view singular_label;
  bool selectable;
  bool deployable;
  bool opens_test_screen;
  MetadataCategory category;
  // Defaults to false, so only Layout, Flow, ProductBundle and ConstraintModel, which pass a
  // trailing true, expect whole-document comparison.
  bool compares_whole_document = false;
};

// Path templates are variants with no equality of their own. Two count as equal when they hold the
// same alternative, agree on whether a document location exists, share a root element, and match
// on folder and suffix where the alternative has them.
bool same_template(const PathTemplate& a, const PathTemplate& b) {
  // The index check comes first so that std::get<Form>(b) below cannot throw: both sides are then
  // known to hold the same alternative.
  if (a.index() != b.index()) {
    return false;
  }
  return document_location(a).has_value() == document_location(b).has_value() &&
         root_element(a) == root_element(b) &&
         std::visit(
             [&](const auto& left) {
               using Form = std::decay_t<decltype(left)>;
               const Form& right = std::get<Form>(b);
               // The requires-expression is checked per alternative at compile time. Alternatives
               // without a folder or suffix skip that comparison instead of failing to compile,
               // and are matched by root element and location alone.
               if constexpr (requires { left.folder; }) {
                 if (left.folder != right.folder) {
                   return false;
                 }
               }
               if constexpr (requires { left.suffix; }) {
                 return left.suffix == right.suffix;
               }
               return true;
             },
             a);
}

// Listing kinds compare by alternative first, then by the one value each data-carrying alternative
// holds: the listed type name for MetadataList and the record source for Records.
bool same_listing(const ListingKind& a, const ListingKind& b) {
  if (a.index() != b.index()) {
    return false;
  }
  if (const auto* list = std::get_if<MetadataList>(&a)) {
    return list->type_name == std::get<MetadataList>(b).type_name;
  }
  if (const auto* records = std::get_if<Records>(&a)) {
    return records->source == std::get<Records>(b).source;
  }
  // Any other alternative, such as ObjectCatalogue, carries nothing checked here, so a matching
  // index is enough.
  return true;
}

// Checks every specific row field by field. CustomObject, CustomMetadataType and PlatformEvent
// share ObjectFolder{"CustomObject"}, ObjectCatalogue and package name CustomObject, so in this
// table they differ only in labels and selectability; their name rules are tested next.
TEST(SpecificRows, MatchTheirDescription) {
  // The three booleans read selectable, deployable, opens_test_screen. Only ApexClass, ApexTrigger
  // and Flow open the test screen, only the two RevenueCloud rows are not deployable, and only
  // CustomObject is not selectable.
  const SpecificRowCase cases[] = {
      {MetadataType::CustomField, FieldUnderObject{"CustomField"}, ObjectCatalogue{}, "CustomField",
       "Custom Fields", "Custom Field", true, true, false, MetadataCategory::Core},
      {MetadataType::CustomObject, ObjectFolder{"CustomObject"}, ObjectCatalogue{}, "CustomObject",
       "Custom Objects", "Custom Object", false, true, false, MetadataCategory::Core},
      {MetadataType::CustomMetadataType, ObjectFolder{"CustomObject"}, ObjectCatalogue{},
       "CustomObject", "Custom Metadata Types", "Custom Metadata Type", true, true, false,
       MetadataCategory::Core},
      {MetadataType::PlatformEvent, ObjectFolder{"CustomObject"}, ObjectCatalogue{}, "CustomObject",
       "Platform Events", "Platform Event", true, true, false, MetadataCategory::Core},
      {MetadataType::ApexClass, SourceWithMeta{"classes", "cls", "ApexClass"},
       MetadataList{"ApexClass"}, "ApexClass", "Apex Classes", "Apex Class", true, true, true,
       MetadataCategory::Core},
      {MetadataType::ApexTrigger, SourceWithMeta{"triggers", "trigger", "ApexTrigger"},
       MetadataList{"ApexTrigger"}, "ApexTrigger", "Apex Triggers", "Apex Trigger", true, true,
       true, MetadataCategory::Core},
      {MetadataType::LightningComponentBundle, BundleFolder{"lwc"},
       MetadataList{"LightningComponentBundle"}, "LightningComponentBundle",
       "Lightning Web Components", "Lightning Web Component", true, true, false,
       MetadataCategory::Core},
      {MetadataType::AuraDefinitionBundle, BundleFolder{"aura"},
       MetadataList{"AuraDefinitionBundle"}, "AuraDefinitionBundle", "Aura Components",
       "Aura Component", true, true, false, MetadataCategory::Core},
      {MetadataType::ApexPage, SourceWithMeta{"pages", "page", "ApexPage"},
       MetadataList{"ApexPage"}, "ApexPage", "Visualforce Pages", "Visualforce Page", true, true,
       false, MetadataCategory::Core},
      {MetadataType::Layout, LayoutFile{"Layout"}, MetadataList{"Layout"}, "Layout", "Page Layouts",
       "Page Layout", true, true, false, MetadataCategory::Core, true},
      {MetadataType::Flow, FlowFile{"Flow"}, MetadataList{"Flow"}, "Flow", "Flows", "Flow", true,
       true, true, MetadataCategory::Core, true},
      {MetadataType::ProductBundle, Flat{"productBundles", "productBundle", "ProductBundle"},
       Records{RecordSource::ProductBundles}, "ProductBundle", "Product Bundles", "Product Bundle",
       true, false, false, MetadataCategory::RevenueCloud, true},
      {MetadataType::ConstraintModel,
       Flat{"constraintModels", "constraintModel", "ConstraintModel"},
       Records{RecordSource::ConstraintModels}, "ConstraintModel", "Constraint Models",
       "Constraint Model", true, false, false, MetadataCategory::RevenueCloud, true},
  };
  // Each row is fetched by enum value, not by name, so these checks do not depend on the name
  // lookup.
  for (const SpecificRowCase& c : cases) {
    // Names the type in every failure message, since the expectations below run in a loop and
    // would otherwise not say which row failed.
    SCOPED_TRACE(metadata_type_name(c.type));
    const TypeDescriptor& row = type_descriptor(c.type);
    EXPECT_TRUE(same_template(row.path_template, c.path_template));
    EXPECT_TRUE(same_listing(row.listing_kind, c.listing_kind));
    EXPECT_EQ(row.package_xml_name, c.package_xml_name);
    EXPECT_EQ(row.plural_label, c.plural_label);
    EXPECT_EQ(row.singular_label, c.singular_label);
    EXPECT_EQ(row.selectable, c.selectable);
    EXPECT_EQ(row.deployable, c.deployable);
    EXPECT_EQ(row.opens_test_screen, c.opens_test_screen);
    EXPECT_EQ(row.category, c.category);
    EXPECT_EQ(row.compares_whole_document, c.compares_whole_document);
    // CustomField is the one row with a parent type and group label; its exact values are checked
    // after the loop.
    if (c.type != MetadataType::CustomField) {
      EXPECT_EQ(row.parent_type, std::nullopt);
      EXPECT_EQ(row.group_label, std::nullopt);
    }
  }
  const TypeDescriptor& field = type_descriptor(MetadataType::CustomField);
  EXPECT_EQ(field.parent_type, "CustomObject");
  EXPECT_EQ(field.group_label, "Objects & Custom Fields");
}

// The three types stored under the CustomObject folder split names by suffix. CustomObject
// excludes "__mdt" and "__e", in that order, while CustomMetadataType requires "__mdt" and
// PlatformEvent requires "__e". std::get throws if a row holds a different rule form, which fails
// the test.
TEST(SpecificRows, HaveTheirNameRules) {
  EXPECT_TRUE(std::holds_alternative<Any>(type_descriptor(MetadataType::CustomField).name_rule));
  EXPECT_TRUE(std::holds_alternative<Any>(type_descriptor(MetadataType::Flow).name_rule));
  EXPECT_THAT(
      std::get<ExcludedSuffixes>(type_descriptor(MetadataType::CustomObject).name_rule).suffixes,
      ElementsAre("__mdt", "__e"));
  EXPECT_EQ(
      std::get<RequiredSuffix>(type_descriptor(MetadataType::CustomMetadataType).name_rule).suffix,
      "__mdt");
  EXPECT_EQ(std::get<RequiredSuffix>(type_descriptor(MetadataType::PlatformEvent).name_rule).suffix,
            "__e");
}

// ElementsAre checks order as well as content, so reordering compared_fields in the catalogue
// fails here. On CustomField only length, precision and scale carry the numeric marker.
TEST(SpecificRows, CompareTheirListedFieldsInOrder) {
  EXPECT_THAT(compared_keys(type_descriptor(MetadataType::CustomField)),
              ElementsAre("type|Type", "formula|Formula", "defaultValue|Default Value",
                          "referenceTo|Reference To", "length|Length|*", "precision|Precision|*",
                          "scale|Scale|*", "label|Label"));
  EXPECT_THAT(compared_keys(type_descriptor(MetadataType::CustomObject)),
              ElementsAre("label|Label", "pluralLabel|Plural Label", "description|Description",
                          "sharingModel|Sharing Model", "deploymentStatus|Deployment Status",
                          "enableHistory|Enable History", "enableActivities|Enable Activities",
                          "enableReports|Enable Reports", "enableFeeds|Enable Feeds",
                          "enableSearch|Enable Search", "enableBulkApi|Enable Bulk API",
                          "enableSharing|Enable Sharing", "enableStreamingApi|Enable Streaming API",
                          "enableLicensing|Enable Licensing",
                          "allowInChatterGroups|Allow In Chatter Groups",
                          "recordTypeTrackFeedHistory|Record Type Track Feed History",
                          "recordTypeTrackHistory|Record Type Track History",
                          "startsWith|Starts With", "visibility|Visibility",
                          "customSettingsType|Custom Settings Type"));
  EXPECT_THAT(compared_keys(type_descriptor(MetadataType::CustomMetadataType)),
              ElementsAre("label|Label", "pluralLabel|Plural Label", "description|Description",
                          "visibility|Visibility"));
  EXPECT_THAT(compared_keys(type_descriptor(MetadataType::PlatformEvent)),
              ElementsAre("label|Label", "pluralLabel|Plural Label", "description|Description",
                          "deploymentStatus|Deployment Status", "eventType|Event Type",
                          "publishBehavior|Publish Behavior"));
  EXPECT_THAT(compared_keys(type_descriptor(MetadataType::ApexClass)),
              ElementsAre("apiVersion|API Version", "status|Status"));
  EXPECT_THAT(compared_keys(type_descriptor(MetadataType::ApexTrigger)),
              ElementsAre("apiVersion|API Version", "status|Status"));
  EXPECT_THAT(compared_keys(type_descriptor(MetadataType::ApexPage)),
              ElementsAre("apiVersion|API Version", "label|Label"));
  EXPECT_THAT(compared_keys(type_descriptor(MetadataType::Flow)),
              ElementsAre("label|Label", "status|Status", "apiVersion|API Version",
                          "processType|Process Type"));
  // Bundles, layouts and the two Revenue Cloud record types list no fields. Of these, Layout,
  // ProductBundle and ConstraintModel expect whole-document comparison in the first test, while
  // the two bundle types expect neither.
  for (const MetadataType type :
       {MetadataType::LightningComponentBundle, MetadataType::AuraDefinitionBundle,
        MetadataType::Layout, MetadataType::ProductBundle, MetadataType::ConstraintModel}) {
    EXPECT_THAT(type_descriptor(type).compared_fields, IsEmpty()) << metadata_type_name(type);
  }
}

// One category and the generic type names expected in it.
struct CategoryList {
  MetadataCategory category;
  std::vector<std::string_view> names;
};

// Every generic type, grouped by category as the catalogue lists them.
const CategoryList kGenericCategories[] = {
    {MetadataCategory::ObjectsAndFields,
     {"BusinessProcess", "CompactLayout", "CustomMetadata", "CustomNotificationType",
      "DuplicateRule", "FieldSet", "GlobalValueSet", "Index", "ListView", "RecordType",
      "SharingReason", "TopicsForObjects", "ValidationRule", "WebLink"}},
    {MetadataCategory::Code,
     {"ApexTestSuite", "ApiNamedQuery", "BatchProcessJobDefinition", "CanvasMetadata", "ChoiceList",
      "LightningMessageChannel", "PlatformCachePartition"}},
    {MetadataCategory::UiAndNavigation,
     {"ActionLauncherItemDef",
      "ActionLinkGroupTemplate",
      "AnimationRule",
      "AppMenu",
      "BrandingSet",
      "CustomApplication",
      "CustomApplicationComponent",
      "CustomFeedFilter",
      "CustomHelpMenuSection",
      "CustomTab",
      "FlexiPage",
      "LeadConvertSettings",
      "LightningExperienceTheme",
      "LightningOnboardingConfig",
      "PathAssistant",
      "Prompt",
      "QuickAction",
      "SearchCustomization",
      "SearchOrgWideObjectConfig",
      "SynonymDictionary",
      "UiFormatSpecificationSet"}},
    {MetadataCategory::Automation,
     {"ActionPlanTemplate", "ApprovalProcess", "AssignmentRule", "AutoResponseRule",
      "ChannelObjectLinkingRule", "EscalationRule", "FlowCategory", "FlowTest", "FlowValueMap",
      "InvocableActionExtension", "ManagedEventSubscription", "NotificationTypeConfig",
      "RecordActionDeployment"}},
    {MetadataCategory::SecurityAndSharing,
     {"CustomPermission", "DelegateGroup", "FieldRestrictionRule", "IPAddressRange",
      "PermissionSet", "PermissionSetGroup", "Profile", "RestrictionRule", "SharingCriteriaRule",
      "SharingGuestRule", "SharingOwnerRule", "SharingSet", "UserProvisioningConfig"}},
    {MetadataCategory::IntegrationAndAuth,
     {"CorsWhitelistOrigin", "CspTrustedSite", "EmailServicesFunction", "EventRelayConfig",
      "ExternalServiceRegistration", "IntegrationProviderDef", "McpServerDefinition",
      "OauthCustomScope", "OauthTokenExchangeHandler", "PlatformEventChannel",
      "PlatformEventChannelMember", "PlatformEventSubscriberConfig", "RedirectWhitelistUrl",
      "RemoteSiteSetting"}},
    {MetadataCategory::ServiceCloud,
     {"CallCenter",
      "CallCenterRoutingMap",
      "CallCoachingMediaProvider",
      "CaseSubjectParticle",
      "ChannelLayout",
      "ConvIntelligenceSignalRule",
      "ConversationMessageDefinition",
      "CustomSite",
      "DataCategoryGroup",
      "EmbeddedServiceBranding",
      "EmbeddedServiceConfig",
      "EmbeddedServiceFlowConfig",
      "EmbeddedServiceMenuSettings",
      "EntitlementProcess",
      "EntitlementTemplate",
      "LiveChatSensitiveDataRule",
      "MessagingChannel",
      "MilestoneType",
      "OmniSupervisorConfig",
      "PresenceDeclineReason",
      "PresenceUserConfig",
      "QueueRoutingConfig",
      "ServiceChannel",
      "ServicePresenceStatus",
      "Skill",
      "SkillType"}},
    {MetadataCategory::ExperienceCloud,
     {"Audience", "BriefcaseDefinition", "CMSConnectSource", "ChatterExtension",
      "CommunityTemplateDefinition", "CommunityThemeDefinition", "KeywordList",
      "ManagedContentType", "ModerationRule", "NavigationMenu", "UserCriteria"}},
    {MetadataCategory::Analytics, {"PipelineInspMetricConfig", "ReportType"}},
    {MetadataCategory::SalesCloud,
     {"CampaignInfluenceModel", "ForecastingFilter", "ForecastingFilterCondition",
      "ForecastingGroup", "ForecastingSourceDefinition", "ForecastingType",
      "ForecastingTypeSource"}},
    {MetadataCategory::EmailAndTemplates, {"Letterhead"}},
    {MetadataCategory::Localization, {"CustomLabel", "GlobalValueSetTranslation"}},
    {MetadataCategory::Mobile,
     {"MobSecurityCertPinConfig", "MobileSecurityAssignment", "MobileSecurityPolicy"}},
    {MetadataCategory::MarketingAndDataCloud,
     {"AnalyticsDashboard", "AnalyticsVisualization", "AnalyticsWorkspace",
      "ExternalDataConnector"}},
    {MetadataCategory::RevenueCloud,
     {"ContextDefinition", "DecisionMatrixDefinition", "DecisionMatrixDefinitionVersion",
      "DecisionTable", "DecisionTableDatasetLink", "ExpressionSetDefinition",
      "ExpressionSetDefinitionVersion", "ExpressionSetMessageToken", "ExpressionSetObjectAlias",
      "PricingActionParameters", "PricingRecipe", "ProcedurePlanDefinition",
      "ProductAttributeSet"}},
};

// Checks the table against the catalogue both ways. Each listed name must resolve to a generic
// type of the listed category and appear only once. The set of all generic types the catalogue
// reports must then equal the listed set, so a type added to one side and not the other fails.
TEST(GenericRows, AreTheListedTypesInTheirCategories) {
  // Holds every name met so far. The views point at string literals in the static table, which
  // outlive the test.
  std::set<std::string_view> seen;
  for (const CategoryList& list : kGenericCategories) {
    for (const std::string_view name : list.names) {
      SCOPED_TRACE(name);
      const auto type = metadata_type_from_name(name);
      // ASSERT ends the test on an unknown name, because dereferencing an empty lookup result on
      // the following lines would be invalid.
      ASSERT_TRUE(type);
      EXPECT_TRUE(type->is_generic());
      EXPECT_EQ(metadata_category(*type), list.category);
      // insert reports false for a name already present, which catches a name listed twice within
      // a category or across two categories.
      EXPECT_TRUE(seen.insert(name).second);
    }
  }
  // The fifteen category lists hold 14, 7, 21, 13, 13, 14, 26, 11, 2, 7, 1, 2, 3, 4 and 13 names,
  // 151 in all.
  EXPECT_EQ(seen.size(), 151u);
  std::set<std::string_view> catalogued;
  // Collects the names of all generic types the catalogue reports, for the set comparison below.
  for (const MetadataType type : all_metadata_types()) {
    if (type.is_generic()) {
      catalogued.insert(metadata_type_name(type));
    }
  }
  EXPECT_EQ(catalogued, seen);
}

// Every generic row follows one pattern built from its own name. The only deviations allowed are a
// group label on ExpressionSetDefinitionVersion alone and selectable false on
// ExpressionSetDefinition alone.
TEST(GenericRows, ShareTheCommonDescription) {
  // Specific rows are skipped; their table above checks them.
  for (const MetadataType type : all_metadata_types()) {
    if (!type.is_generic()) {
      continue;
    }
    const std::string_view name = metadata_type_name(type);
    SCOPED_TRACE(name);
    const TypeDescriptor& row = type_descriptor(type);
    EXPECT_TRUE(std::holds_alternative<Any>(row.name_rule));
    // ASSERT rather than EXPECT, so that std::get on the next line is never reached with another
    // alternative.
    ASSERT_TRUE(std::holds_alternative<MetadataList>(row.listing_kind));
    EXPECT_EQ(std::get<MetadataList>(row.listing_kind).type_name, name);
    EXPECT_EQ(row.package_xml_name, name);
    EXPECT_THAT(row.compared_fields, IsEmpty());
    EXPECT_EQ(row.parent_type, std::nullopt);
    // Comparing booleans turns each exception into an exact rule: has_value must be true for that
    // one name and false for every other.
    EXPECT_EQ(row.group_label.has_value(), name == "ExpressionSetDefinitionVersion");
    EXPECT_EQ(row.selectable, name != "ExpressionSetDefinition");
    EXPECT_TRUE(row.deployable);
    EXPECT_FALSE(row.opens_test_screen);
    EXPECT_TRUE(row.compares_whole_document);
    // Container children are skipped because their root element is the container type, such as
    // "AssignmentRules" for AssignmentRule. PlaceContainerChildrenInTheirDocuments checks them
    // instead.
    if (!std::holds_alternative<ContainerChild>(row.path_template)) {
      EXPECT_EQ(root_element(row.path_template), name);
    }
  }
}

// Counts how generic rows split across path forms. The 135 flat rows, the nine object children
// listed here and the seven container children in the later test add up to 151.
TEST(GenericRows, UseTheFlatFormSaveObjectChildrenAndContainers) {
  std::size_t flat = 0;
  std::vector<std::string_view> object_children;
  for (const MetadataType type : all_metadata_types()) {
    if (!type.is_generic()) {
      continue;
    }
    const PathTemplate& path_template = type_descriptor(type).path_template;
    // Flat rows are only counted, while object children are collected and checked by name.
    flat += std::holds_alternative<Flat>(path_template) ? 1 : 0;
    if (std::holds_alternative<ObjectChild>(path_template)) {
      // Names are collected in all_metadata_types order, so the ElementsAre below also checks that
      // order.
      object_children.push_back(metadata_type_name(type));
    }
  }
  EXPECT_EQ(flat, 135u);
  EXPECT_THAT(object_children,
              ElementsAre("BusinessProcess", "CompactLayout", "FieldSet", "Index", "ListView",
                          "RecordType", "SharingReason", "ValidationRule", "WebLink"));
}

// Expected folder and suffix for one generic type.
struct FolderCase {
  std::string_view name;
  std::string_view folder;
  std::string_view suffix;
};

// Reads folder and suffix from either path form the folder tests use. The name must have a Flat or
// ObjectChild template, since std::get throws std::bad_variant_access on any other alternative.
std::pair<std::string, std::string> folder_and_suffix(std::string_view name) {
  const PathTemplate& path_template = descriptor_of(name).path_template;
  if (const auto* flat = std::get_if<Flat>(&path_template)) {
    return {flat->folder, flat->suffix};
  }
  const auto& child = std::get<ObjectChild>(path_template);
  return {child.folder, child.suffix};
}

// Every row whose folder or suffix differs from the derived one.
const FolderCase kFolderExceptions[] = {
    {"ActionLauncherItemDef", "ActionLauncherItemDef", "actionLauncherItemDef"},
    {"ActionPlanTemplate", "actionPlanTemplates", "apt"},
    {"AnalyticsDashboard", "analyticsDashboards", "uadash"},
    {"AnalyticsVisualization", "analyticsVisualizations", "uaviz"},
    {"AnalyticsWorkspace", "analyticsWorkspaces", "uawork"},
    {"ApexTestSuite", "testSuites", "testSuite"},
    {"Audience", "audience", "audience"},
    {"CMSConnectSource", "cmsConnectSource", "cmsConnectSource"},
    {"CanvasMetadata", "Canvases", "Canvas"},
    {"CaseSubjectParticle", "CaseSubjectParticles", "CaseSubjectParticle"},
    {"ChannelObjectLinkingRule", "ChannelObjectLinkingRules", "ChannelObjectLinkingRule"},
    {"ChatterExtension", "ChatterExtensions", "ChatterExtension"},
    {"ChoiceList", "ChoiceList", "ChoiceList"},
    {"ConvIntelligenceSignalRule", "ConvIntelligenceSignalRule", "ConvIntelligenceSignalRule"},
    {"CustomApplication", "applications", "app"},
    {"CustomFeedFilter", "feedFilters", "feedFilter"},
    {"CustomMetadata", "customMetadata", "md"},
    {"CustomNotificationType", "notificationtypes", "notiftype"},
    {"CustomSite", "sites", "site"},
    {"CustomTab", "tabs", "tab"},
    {"DataCategoryGroup", "datacategorygroups", "datacategorygroup"},
    {"DecisionMatrixDefinition", "decisionMatrixDefinition", "decisionMatrixDefinition"},
    {"DecisionMatrixDefinitionVersion", "decisionMatrixVersion", "decisionMatrixVersion"},
    {"EmailServicesFunction", "emailservices", "xml"},
    {"EmbeddedServiceBranding", "EmbeddedServiceBranding", "EmbeddedServiceBranding"},
    {"EmbeddedServiceConfig", "EmbeddedServiceConfig", "EmbeddedServiceConfig"},
    {"EmbeddedServiceFlowConfig", "EmbeddedServiceFlowConfig", "EmbeddedServiceFlowConfig"},
    {"EmbeddedServiceMenuSettings", "EmbeddedServiceMenuSettings", "EmbeddedServiceMenuSettings"},
    {"EventRelayConfig", "eventRelays", "eventRelay"},
    {"ExpressionSetDefinition", "expressionSetDefinition", "expressionSetDefinition"},
    {"ExpressionSetDefinitionVersion", "expressionSetVersion", "expressionSetVersion"},
    {"ExpressionSetMessageToken", "expressionSetMessageToken", "expressionSetMessageToken"},
    {"ExpressionSetObjectAlias", "expressionSetObjectAlias", "expressionSetObjectAlias"},
    {"FieldRestrictionRule", "fieldRestrictionRules", "rule"},
    {"FlexiPage", "flexipages", "flexipage"},
    {"FlowTest", "flowtests", "flowtest"},
    {"FlowValueMap", "flowValueMaps", "flowvaluemap"},
    {"IPAddressRange", "IPAddressRanges", "IPAddressRange"},
    {"IntegrationProviderDef", "integrationProviderDefinitions", "integrationProviderDefinition"},
    {"InvocableActionExtension", "invocableactionextensions", "invocableactionextension"},
    {"KeywordList", "moderation", "keywords"},
    {"LeadConvertSettings", "LeadConvertSettings", "LeadConvertSetting"},
    {"Letterhead", "letterhead", "letter"},
    {"LightningMessageChannel", "messageChannels", "messageChannel"},
    {"LiveChatSensitiveDataRule", "liveChatSensitiveDataRule", "liveChatSensitiveDataRule"},
    {"ModerationRule", "moderation", "rule"},
    {"NotificationTypeConfig", "notificationTypeConfig", "config"},
    {"OauthCustomScope", "oauthcustomscopes", "oauthcustomscope"},
    {"OauthTokenExchangeHandler", "oauthtokenexchangehandlers", "oauthtokenexchangehandler"},
    {"PermissionSet", "permissionsets", "permissionset"},
    {"PermissionSetGroup", "permissionsetgroups", "permissionsetgroup"},
    {"PlatformCachePartition", "cachePartitions", "cachePartition"},
    {"PlatformEventSubscriberConfig", "PlatformEventSubscriberConfigs",
     "platformEventSubscriberConfig"},
    {"PricingActionParameters", "pricingActionParameters", "pricingActionParameters"},
    {"PricingRecipe", "pricingRecipe", "pricingRecipe"},
    {"RecordActionDeployment", "recordActionDeployments", "deployment"},
    {"RemoteSiteSetting", "remoteSiteSettings", "remoteSite"},
    {"RestrictionRule", "restrictionRules", "rule"},
    {"SearchOrgWideObjectConfig", "searchOrgWideConfiguration", "searchOrgWideObjectConfig"},
    {"SkillType", "skilltypes", "skilltype"},
    {"TopicsForObjects", "topicsForObjects", "topicsForObjects"},
    {"UserCriteria", "userCriteria", "userCriteria"},
};

// Rows without exceptions: the folder is the lower-camel type name made plural.
const FolderCase kDerivedFolders[] = {
    {"ActionLinkGroupTemplate", "actionLinkGroupTemplates", "actionLinkGroupTemplate"},
    {"ApprovalProcess", "approvalProcesses", "approvalProcess"},
    {"BusinessProcess", "businessProcesses", "businessProcess"},
    {"EntitlementProcess", "entitlementProcesses", "entitlementProcess"},
    {"FlowCategory", "flowCategories", "flowCategory"},
    {"SynonymDictionary", "synonymDictionaries", "synonymDictionary"},
    {"Index", "indexes", "index"},
    {"RecordType", "recordTypes", "recordType"},
    {"Profile", "profiles", "profile"},
    {"GlobalValueSet", "globalValueSets", "globalValueSet"},
    {"QuickAction", "quickActions", "quickAction"},
    {"ServicePresenceStatus", "servicePresenceStatuses", "servicePresenceStatus"},
    {"MobSecurityCertPinConfig", "mobSecurityCertPinConfigs", "mobSecurityCertPinConfig"},
    {"UiFormatSpecificationSet", "uiFormatSpecificationSets", "uiFormatSpecificationSet"},
};

// Runs the exception table and the derived table through one loop by viewing both arrays as spans
// of the same element type.
TEST(GenericRows, HaveTheirFoldersAndSuffixes) {
  for (const auto& cases : {std::span<const FolderCase>{kFolderExceptions},
                            std::span<const FolderCase>{kDerivedFolders}}) {
    for (const FolderCase& c : cases) {
      SCOPED_TRACE(c.name);
      const auto [folder, suffix] = folder_and_suffix(c.name);
      EXPECT_EQ(folder, c.folder);
      EXPECT_EQ(suffix, c.suffix);
    }
  }
  // Pins the exception count at 62, so adding or dropping an exception must update this number.
  // The derived table has no such count and samples the plural rules: "Index" gives "indexes",
  // "FlowCategory" gives "flowCategories" and "ApprovalProcess" gives "approvalProcesses", each
  // with the lower-camel singular as suffix.
  EXPECT_EQ(std::size(kFolderExceptions), 62u);
}

// Container-child rows point into a shared document whose folder and suffix are the container's.
// document_name is set only for CustomLabel ("CustomLabels") and empty for the rest. The three
// sharing rule types share folder, suffix and container, and differ only in child element.
TEST(GenericRows, PlaceContainerChildrenInTheirDocuments) {
  struct Case {
    std::string_view name;
    std::string_view folder;
    std::string_view suffix;
    // nullopt expects the row to have no document name.
    std::optional<std::string> document;
    std::string_view container_type;
    std::string_view child_element;
  };
  const Case cases[] = {
      {"AssignmentRule", "assignmentRules", "assignmentRules", std::nullopt, "AssignmentRules",
       "assignmentRule"},
      {"AutoResponseRule", "autoResponseRules", "autoResponseRules", std::nullopt,
       "AutoResponseRules", "autoResponseRule"},
      {"CustomLabel", "labels", "labels", "CustomLabels", "CustomLabels", "labels"},
      {"EscalationRule", "escalationRules", "escalationRules", std::nullopt, "EscalationRules",
       "escalationRule"},
      {"SharingCriteriaRule", "sharingRules", "sharingRules", std::nullopt, "SharingRules",
       "sharingCriteriaRules"},
      {"SharingGuestRule", "sharingRules", "sharingRules", std::nullopt, "SharingRules",
       "sharingGuestRules"},
      {"SharingOwnerRule", "sharingRules", "sharingRules", std::nullopt, "SharingRules",
       "sharingOwnerRules"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PathTemplate& path_template = descriptor_of(c.name).path_template;
    // Guards the std::get on the next line, since a failed ASSERT ends the test first.
    ASSERT_TRUE(std::holds_alternative<ContainerChild>(path_template));
    const auto& child = std::get<ContainerChild>(path_template);
    EXPECT_EQ(child.location.folder, c.folder);
    EXPECT_EQ(child.location.suffix, c.suffix);
    EXPECT_EQ(child.location.document_name, c.document);
    EXPECT_EQ(child.location.container_type, c.container_type);
    EXPECT_EQ(child.child_element, c.child_element);
    // For these rows root_element yields the container type rather than the type's own name.
    EXPECT_EQ(root_element(path_template), c.container_type);
  }
}

// Expected singular and plural labels for one generic type.
struct LabelCase {
  std::string_view name;
  std::string_view singular;
  std::string_view plural;
};

// Labels the word and plural rules would not produce. These cover acronyms in capitals (API, CORS,
// CSP, MCP, OAuth, UI), names already plural whose plural equals the singular, "Mob" written as
// "Mobile", and CustomMetadata, whose label adds "Record".
const LabelCase kLabelExceptions[] = {
    {"ApiNamedQuery", "API Named Query", "API Named Queries"},
    {"CanvasMetadata", "Canvas Metadata", "Canvas Metadata"},
    {"CorsWhitelistOrigin", "CORS Whitelist Origin", "CORS Whitelist Origins"},
    {"CspTrustedSite", "CSP Trusted Site", "CSP Trusted Sites"},
    {"CustomMetadata", "Custom Metadata Record", "Custom Metadata Records"},
    {"EmbeddedServiceMenuSettings", "Embedded Service Menu Settings",
     "Embedded Service Menu Settings"},
    {"LeadConvertSettings", "Lead Convert Settings", "Lead Convert Settings"},
    {"McpServerDefinition", "MCP Server Definition", "MCP Server Definitions"},
    {"MobSecurityCertPinConfig", "Mobile Security Cert Pin Config",
     "Mobile Security Cert Pin Configs"},
    {"OauthCustomScope", "OAuth Custom Scope", "OAuth Custom Scopes"},
    {"OauthTokenExchangeHandler", "OAuth Token Exchange Handler", "OAuth Token Exchange Handlers"},
    {"PricingActionParameters", "Pricing Action Parameters", "Pricing Action Parameters"},
    {"TopicsForObjects", "Topics For Objects", "Topics For Objects"},
    {"UiFormatSpecificationSet", "UI Format Specification Set", "UI Format Specification Sets"},
    {"UserCriteria", "User Criteria", "User Criteria"},
};

// Labels from the word and plural rules.
const LabelCase kDerivedLabels[] = {
    {"CMSConnectSource", "CMS Connect Source", "CMS Connect Sources"},
    {"IPAddressRange", "IP Address Range", "IP Address Ranges"},
    {"PermissionSet", "Permission Set", "Permission Sets"},
    {"ApprovalProcess", "Approval Process", "Approval Processes"},
    {"Index", "Index", "Indexes"},
    {"FlowCategory", "Flow Category", "Flow Categories"},
    {"SynonymDictionary", "Synonym Dictionary", "Synonym Dictionaries"},
    {"ServicePresenceStatus", "Service Presence Status", "Service Presence Statuses"},
    {"ActionLauncherItemDef", "Action Launcher Item Def", "Action Launcher Item Defs"},
    {"Prompt", "Prompt", "Prompts"},
    {"Skill", "Skill", "Skills"},
    {"RedirectWhitelistUrl", "Redirect Whitelist Url", "Redirect Whitelist Urls"},
    {"ExpressionSetDefinitionVersion", "Expression Set Definition Version",
     "Expression Set Definition Versions"},
    {"EmailServicesFunction", "Email Services Function", "Email Services Functions"},
};

// The derived labels show the rules. A run of capitals stays one word, so "CMSConnectSource" gives
// "CMS Connect Source" and "IPAddressRange" gives "IP Address Range". Plurals follow the folder
// rules: "Index" to "Indexes", "Category" to "Categories", "Status" to "Statuses". "Url" keeps its
// case, unlike the acronym exceptions.
TEST(GenericRows, HaveTheirLabels) {
  for (const auto& cases :
       {std::span<const LabelCase>{kLabelExceptions}, std::span<const LabelCase>{kDerivedLabels}}) {
    for (const LabelCase& c : cases) {
      SCOPED_TRACE(c.name);
      // Looked up by name, so a name the catalogue does not know ends at descriptor_of's unchecked
      // lookup rather than at these label comparisons.
      const TypeDescriptor& row = descriptor_of(c.name);
      EXPECT_EQ(row.singular_label, c.singular);
      EXPECT_EQ(row.plural_label, c.plural);
    }
  }
}

} // namespace
} // namespace quillmark::metadata_types
