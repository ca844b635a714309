// The 151 generic metadata types: one row each in byte order of the type name, with the
// rules that derive labels, folders and suffixes and the lists of their exceptions.
#include <algorithm>
#include <array>
#include <functional>
#include <stdexcept>

#include "metadata_types/descriptor_tables.h"
#include "metadata_types/type_labels.h"

namespace quillmark::metadata_types {
namespace {

// Chooses the PathTemplate alternative that a row becomes (Flat, ObjectChild or ContainerChild),
// built in path_template_of.
enum class Form { Flat, ObjectChild, ContainerChild };

// Folder and suffix are given only where the derived ones do not apply: the folder is the
// type name with a lower-case first letter, made plural; the suffix is the type name with a
// lower-case first letter. Container rows take both from kContainerLocations.
struct GenericRow {
  // The type name. It is also the package.xml name, the root element, and the key that the table
  // is sorted and searched by.
  std::string_view name;
  // Copied unchanged into the descriptor.
  MetadataCategory category;
  Form form;
  // Overrides the derived folder. For example, ApexTestSuite sets "testSuites", while
  // ActionPlanTemplate leaves its folder to be derived.
  std::optional<std::string_view> folder;
  // Overrides the derived suffix, as with ActionPlanTemplate's "apt". It must stay empty on
  // ContainerChild rows, which a compile-time check below requires.
  std::optional<std::string_view> suffix;
};

using C = MetadataCategory;

// Row positions are the generic indexes, so a new row shifts the index of every row after it. Byte
// order puts upper case first: CMSConnectSource precedes CallCenter ('M' is below 'a'), and
// IPAddressRange precedes Index. A row out of place fails the build.
constexpr std::array kGenericRows = std::to_array<GenericRow>({
    // clang-format off
    {"ActionLauncherItemDef", C::UiAndNavigation, Form::Flat, "ActionLauncherItemDef", {}},
    {"ActionLinkGroupTemplate", C::UiAndNavigation, Form::Flat, {}, {}},
    {"ActionPlanTemplate", C::Automation, Form::Flat, {}, "apt"},
    {"AnalyticsDashboard", C::MarketingAndDataCloud, Form::Flat, {}, "uadash"},
    {"AnalyticsVisualization", C::MarketingAndDataCloud, Form::Flat, {}, "uaviz"},
    {"AnalyticsWorkspace", C::MarketingAndDataCloud, Form::Flat, {}, "uawork"},
    {"AnimationRule", C::UiAndNavigation, Form::Flat, {}, {}},
    {"ApexTestSuite", C::Code, Form::Flat, "testSuites", "testSuite"},
    {"ApiNamedQuery", C::Code, Form::Flat, {}, {}},
    {"AppMenu", C::UiAndNavigation, Form::Flat, {}, {}},
    {"ApprovalProcess", C::Automation, Form::Flat, {}, {}},
    {"AssignmentRule", C::Automation, Form::ContainerChild, {}, {}},
    {"Audience", C::ExperienceCloud, Form::Flat, "audience", {}},
    {"AutoResponseRule", C::Automation, Form::ContainerChild, {}, {}},
    {"BatchProcessJobDefinition", C::Code, Form::Flat, {}, {}},
    {"BrandingSet", C::UiAndNavigation, Form::Flat, {}, {}},
    {"BriefcaseDefinition", C::ExperienceCloud, Form::Flat, {}, {}},
    {"BusinessProcess", C::ObjectsAndFields, Form::ObjectChild, {}, {}},
    {"CMSConnectSource", C::ExperienceCloud, Form::Flat, "cmsConnectSource", "cmsConnectSource"},
    {"CallCenter", C::ServiceCloud, Form::Flat, {}, {}},
    {"CallCenterRoutingMap", C::ServiceCloud, Form::Flat, {}, {}},
    {"CallCoachingMediaProvider", C::ServiceCloud, Form::Flat, {}, {}},
    {"CampaignInfluenceModel", C::SalesCloud, Form::Flat, {}, {}},
    {"CanvasMetadata", C::Code, Form::Flat, "Canvases", "Canvas"},
    {"CaseSubjectParticle", C::ServiceCloud, Form::Flat, "CaseSubjectParticles", "CaseSubjectParticle"},
    {"ChannelLayout", C::ServiceCloud, Form::Flat, {}, {}},
    {"ChannelObjectLinkingRule", C::Automation, Form::Flat, "ChannelObjectLinkingRules", "ChannelObjectLinkingRule"},
    {"ChatterExtension", C::ExperienceCloud, Form::Flat, "ChatterExtensions", "ChatterExtension"},
    {"ChoiceList", C::Code, Form::Flat, "ChoiceList", "ChoiceList"},
    {"CommunityTemplateDefinition", C::ExperienceCloud, Form::Flat, {}, {}},
    {"CommunityThemeDefinition", C::ExperienceCloud, Form::Flat, {}, {}},
    {"CompactLayout", C::ObjectsAndFields, Form::ObjectChild, {}, {}},
    {"ContextDefinition", C::RevenueCloud, Form::Flat, {}, {}},
    {"ConvIntelligenceSignalRule", C::ServiceCloud, Form::Flat, "ConvIntelligenceSignalRule", "ConvIntelligenceSignalRule"},
    {"ConversationMessageDefinition", C::ServiceCloud, Form::Flat, {}, {}},
    {"CorsWhitelistOrigin", C::IntegrationAndAuth, Form::Flat, {}, {}},
    {"CspTrustedSite", C::IntegrationAndAuth, Form::Flat, {}, {}},
    {"CustomApplication", C::UiAndNavigation, Form::Flat, "applications", "app"},
    {"CustomApplicationComponent", C::UiAndNavigation, Form::Flat, {}, {}},
    {"CustomFeedFilter", C::UiAndNavigation, Form::Flat, "feedFilters", "feedFilter"},
    {"CustomHelpMenuSection", C::UiAndNavigation, Form::Flat, {}, {}},
    {"CustomLabel", C::Localization, Form::ContainerChild, {}, {}},
    {"CustomMetadata", C::ObjectsAndFields, Form::Flat, "customMetadata", "md"},
    {"CustomNotificationType", C::ObjectsAndFields, Form::Flat, "notificationtypes", "notiftype"},
    {"CustomPermission", C::SecurityAndSharing, Form::Flat, {}, {}},
    {"CustomSite", C::ServiceCloud, Form::Flat, "sites", "site"},
    {"CustomTab", C::UiAndNavigation, Form::Flat, "tabs", "tab"},
    {"DataCategoryGroup", C::ServiceCloud, Form::Flat, "datacategorygroups", "datacategorygroup"},
    {"DecisionMatrixDefinition", C::RevenueCloud, Form::Flat, "decisionMatrixDefinition", {}},
    {"DecisionMatrixDefinitionVersion", C::RevenueCloud, Form::Flat, "decisionMatrixVersion", "decisionMatrixVersion"},
    {"DecisionTable", C::RevenueCloud, Form::Flat, {}, {}},
    {"DecisionTableDatasetLink", C::RevenueCloud, Form::Flat, {}, {}},
    {"DelegateGroup", C::SecurityAndSharing, Form::Flat, {}, {}},
    {"DuplicateRule", C::ObjectsAndFields, Form::Flat, {}, {}},
    {"EmailServicesFunction", C::IntegrationAndAuth, Form::Flat, "emailservices", "xml"},
    {"EmbeddedServiceBranding", C::ServiceCloud, Form::Flat, "EmbeddedServiceBranding", "EmbeddedServiceBranding"},
    {"EmbeddedServiceConfig", C::ServiceCloud, Form::Flat, "EmbeddedServiceConfig", "EmbeddedServiceConfig"},
    {"EmbeddedServiceFlowConfig", C::ServiceCloud, Form::Flat, "EmbeddedServiceFlowConfig", "EmbeddedServiceFlowConfig"},
    {"EmbeddedServiceMenuSettings", C::ServiceCloud, Form::Flat, "EmbeddedServiceMenuSettings", "EmbeddedServiceMenuSettings"},
    {"EntitlementProcess", C::ServiceCloud, Form::Flat, {}, {}},
    {"EntitlementTemplate", C::ServiceCloud, Form::Flat, {}, {}},
    {"EscalationRule", C::Automation, Form::ContainerChild, {}, {}},
    {"EventRelayConfig", C::IntegrationAndAuth, Form::Flat, "eventRelays", "eventRelay"},
    {"ExpressionSetDefinition", C::RevenueCloud, Form::Flat, "expressionSetDefinition", {}},
    {"ExpressionSetDefinitionVersion", C::RevenueCloud, Form::Flat, "expressionSetVersion", "expressionSetVersion"},
    {"ExpressionSetMessageToken", C::RevenueCloud, Form::Flat, "expressionSetMessageToken", {}},
    {"ExpressionSetObjectAlias", C::RevenueCloud, Form::Flat, "expressionSetObjectAlias", {}},
    {"ExternalDataConnector", C::MarketingAndDataCloud, Form::Flat, {}, {}},
    {"ExternalServiceRegistration", C::IntegrationAndAuth, Form::Flat, {}, {}},
    {"FieldRestrictionRule", C::SecurityAndSharing, Form::Flat, {}, "rule"},
    {"FieldSet", C::ObjectsAndFields, Form::ObjectChild, {}, {}},
    {"FlexiPage", C::UiAndNavigation, Form::Flat, "flexipages", "flexipage"},
    {"FlowCategory", C::Automation, Form::Flat, {}, {}},
    {"FlowTest", C::Automation, Form::Flat, "flowtests", "flowtest"},
    {"FlowValueMap", C::Automation, Form::Flat, {}, "flowvaluemap"},
    {"ForecastingFilter", C::SalesCloud, Form::Flat, {}, {}},
    {"ForecastingFilterCondition", C::SalesCloud, Form::Flat, {}, {}},
    {"ForecastingGroup", C::SalesCloud, Form::Flat, {}, {}},
    {"ForecastingSourceDefinition", C::SalesCloud, Form::Flat, {}, {}},
    {"ForecastingType", C::SalesCloud, Form::Flat, {}, {}},
    {"ForecastingTypeSource", C::SalesCloud, Form::Flat, {}, {}},
    {"GlobalValueSet", C::ObjectsAndFields, Form::Flat, {}, {}},
    {"GlobalValueSetTranslation", C::Localization, Form::Flat, {}, {}},
    {"IPAddressRange", C::SecurityAndSharing, Form::Flat, "IPAddressRanges", "IPAddressRange"},
    {"Index", C::ObjectsAndFields, Form::ObjectChild, {}, {}},
    {"IntegrationProviderDef", C::IntegrationAndAuth, Form::Flat, "integrationProviderDefinitions", "integrationProviderDefinition"},
    {"InvocableActionExtension", C::Automation, Form::Flat, "invocableactionextensions", "invocableactionextension"},
    {"KeywordList", C::ExperienceCloud, Form::Flat, "moderation", "keywords"},
    {"LeadConvertSettings", C::UiAndNavigation, Form::Flat, "LeadConvertSettings", "LeadConvertSetting"},
    {"Letterhead", C::EmailAndTemplates, Form::Flat, "letterhead", "letter"},
    {"LightningExperienceTheme", C::UiAndNavigation, Form::Flat, {}, {}},
    {"LightningMessageChannel", C::Code, Form::Flat, "messageChannels", "messageChannel"},
    {"LightningOnboardingConfig", C::UiAndNavigation, Form::Flat, {}, {}},
    {"ListView", C::ObjectsAndFields, Form::ObjectChild, {}, {}},
    {"LiveChatSensitiveDataRule", C::ServiceCloud, Form::Flat, "liveChatSensitiveDataRule", {}},
    {"ManagedContentType", C::ExperienceCloud, Form::Flat, {}, {}},
    {"ManagedEventSubscription", C::Automation, Form::Flat, {}, {}},
    {"McpServerDefinition", C::IntegrationAndAuth, Form::Flat, {}, {}},
    {"MessagingChannel", C::ServiceCloud, Form::Flat, {}, {}},
    {"MilestoneType", C::ServiceCloud, Form::Flat, {}, {}},
    {"MobSecurityCertPinConfig", C::Mobile, Form::Flat, {}, {}},
    {"MobileSecurityAssignment", C::Mobile, Form::Flat, {}, {}},
    {"MobileSecurityPolicy", C::Mobile, Form::Flat, {}, {}},
    {"ModerationRule", C::ExperienceCloud, Form::Flat, "moderation", "rule"},
    {"NavigationMenu", C::ExperienceCloud, Form::Flat, {}, {}},
    {"NotificationTypeConfig", C::Automation, Form::Flat, "notificationTypeConfig", "config"},
    {"OauthCustomScope", C::IntegrationAndAuth, Form::Flat, "oauthcustomscopes", "oauthcustomscope"},
    {"OauthTokenExchangeHandler", C::IntegrationAndAuth, Form::Flat, "oauthtokenexchangehandlers", "oauthtokenexchangehandler"},
    {"OmniSupervisorConfig", C::ServiceCloud, Form::Flat, {}, {}},
    {"PathAssistant", C::UiAndNavigation, Form::Flat, {}, {}},
    {"PermissionSet", C::SecurityAndSharing, Form::Flat, "permissionsets", "permissionset"},
    {"PermissionSetGroup", C::SecurityAndSharing, Form::Flat, "permissionsetgroups", "permissionsetgroup"},
    {"PipelineInspMetricConfig", C::Analytics, Form::Flat, {}, {}},
    {"PlatformCachePartition", C::Code, Form::Flat, "cachePartitions", "cachePartition"},
    {"PlatformEventChannel", C::IntegrationAndAuth, Form::Flat, {}, {}},
    {"PlatformEventChannelMember", C::IntegrationAndAuth, Form::Flat, {}, {}},
    {"PlatformEventSubscriberConfig", C::IntegrationAndAuth, Form::Flat, "PlatformEventSubscriberConfigs", {}},
    {"PresenceDeclineReason", C::ServiceCloud, Form::Flat, {}, {}},
    {"PresenceUserConfig", C::ServiceCloud, Form::Flat, {}, {}},
    {"PricingActionParameters", C::RevenueCloud, Form::Flat, "pricingActionParameters", {}},
    {"PricingRecipe", C::RevenueCloud, Form::Flat, "pricingRecipe", {}},
    {"ProcedurePlanDefinition", C::RevenueCloud, Form::Flat, {}, {}},
    {"ProductAttributeSet", C::RevenueCloud, Form::Flat, {}, {}},
    {"Profile", C::SecurityAndSharing, Form::Flat, {}, {}},
    {"Prompt", C::UiAndNavigation, Form::Flat, {}, {}},
    {"QueueRoutingConfig", C::ServiceCloud, Form::Flat, {}, {}},
    {"QuickAction", C::UiAndNavigation, Form::Flat, {}, {}},
    {"RecordActionDeployment", C::Automation, Form::Flat, {}, "deployment"},
    {"RecordType", C::ObjectsAndFields, Form::ObjectChild, {}, {}},
    {"RedirectWhitelistUrl", C::IntegrationAndAuth, Form::Flat, {}, {}},
    {"RemoteSiteSetting", C::IntegrationAndAuth, Form::Flat, {}, "remoteSite"},
    {"ReportType", C::Analytics, Form::Flat, {}, {}},
    {"RestrictionRule", C::SecurityAndSharing, Form::Flat, {}, "rule"},
    {"SearchCustomization", C::UiAndNavigation, Form::Flat, {}, {}},
    {"SearchOrgWideObjectConfig", C::UiAndNavigation, Form::Flat, "searchOrgWideConfiguration", {}},
    {"ServiceChannel", C::ServiceCloud, Form::Flat, {}, {}},
    {"ServicePresenceStatus", C::ServiceCloud, Form::Flat, {}, {}},
    {"SharingCriteriaRule", C::SecurityAndSharing, Form::ContainerChild, {}, {}},
    {"SharingGuestRule", C::SecurityAndSharing, Form::ContainerChild, {}, {}},
    {"SharingOwnerRule", C::SecurityAndSharing, Form::ContainerChild, {}, {}},
    {"SharingReason", C::ObjectsAndFields, Form::ObjectChild, {}, {}},
    {"SharingSet", C::SecurityAndSharing, Form::Flat, {}, {}},
    {"Skill", C::ServiceCloud, Form::Flat, {}, {}},
    {"SkillType", C::ServiceCloud, Form::Flat, "skilltypes", "skilltype"},
    {"SynonymDictionary", C::UiAndNavigation, Form::Flat, {}, {}},
    {"TopicsForObjects", C::ObjectsAndFields, Form::Flat, "topicsForObjects", {}},
    {"UiFormatSpecificationSet", C::UiAndNavigation, Form::Flat, {}, {}},
    {"UserCriteria", C::ExperienceCloud, Form::Flat, "userCriteria", {}},
    {"UserProvisioningConfig", C::SecurityAndSharing, Form::Flat, {}, {}},
    {"ValidationRule", C::ObjectsAndFields, Form::ObjectChild, {}, {}},
    {"WebLink", C::ObjectsAndFields, Form::ObjectChild, {}, {}},
    // clang-format on
});

// A label pair used in place of the words and plural that the rules would derive from `name`.
struct LabelException {
  std::string_view name;
  std::string_view singular;
  std::string_view plural;
};

// Names whose words or plural the rules get wrong (acronyms, mass nouns, names already plural).
constexpr std::array kLabelExceptions = std::to_array<LabelException>({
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
});

// Where a ContainerChild type lives: the container document's folder, suffix and type, and the
// element each child takes inside it. The three sharing rule types share folder, suffix and
// container type, and differ only in child_element.
struct ContainerLocation {
  std::string_view name;
  std::string_view folder;
  std::string_view suffix;
  // A fixed document stem; none for one document per object.
  std::optional<std::string_view> document_name;
  std::string_view container_type;
  std::string_view child_element;
};

// One entry per ContainerChild row, found by name through a linear search. The compile-time checks
// below tie every entry to a ContainerChild row.
constexpr std::array kContainerLocations = std::to_array<ContainerLocation>({
    // clang-format off
    {"AssignmentRule", "assignmentRules", "assignmentRules", {}, "AssignmentRules", "assignmentRule"},
    {"AutoResponseRule", "autoResponseRules", "autoResponseRules", {}, "AutoResponseRules", "autoResponseRule"},
    {"CustomLabel", "labels", "labels", "CustomLabels", "CustomLabels", "labels"},
    {"EscalationRule", "escalationRules", "escalationRules", {}, "EscalationRules", "escalationRule"},
    {"SharingCriteriaRule", "sharingRules", "sharingRules", {}, "SharingRules", "sharingCriteriaRules"},
    {"SharingGuestRule", "sharingRules", "sharingRules", {}, "SharingRules", "sharingGuestRules"},
    {"SharingOwnerRule", "sharingRules", "sharingRules", {}, "SharingRules", "sharingOwnerRules"},
    // clang-format on
});

struct GroupLabelException {
  std::string_view name;
  std::string_view group_label;
};

// Only ExpressionSetDefinitionVersion gets a group label; descriptor_of sets none for any other
// row.
constexpr std::array kGroupLabels = std::to_array<GroupLabelException>({
    {"ExpressionSetDefinitionVersion", "Expression Set Definitions"},
});

// Offered in the catalogue only through its versions.
constexpr std::array<std::string_view, 1> kNotSelectable{"ExpressionSetDefinition"};

// Binary search over the sorted rows. It is constexpr so that the static_asserts can call it, and
// the position it returns is the generic index. A near miss such as "index" in lower case finds no
// equal row and yields nullopt.
constexpr std::optional<std::size_t> index_of(std::string_view name) {
  const auto found = std::ranges::lower_bound(kGenericRows, name, {}, &GenericRow::name);
  if (found == kGenericRows.end() || found->name != name) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(found - kGenericRows.begin());
}

// True when every entry's projected name is a row and, if `form` is given, that row has that form.
// std::nullopt accepts any form, and an empty list passes.
template <typename List, typename Projection>
constexpr bool all_name_rows_of_form(const List& list, Projection name_of,
                                     std::optional<Form> form) {
  return std::ranges::all_of(list, [&](const auto& entry) {
    const auto index = index_of(std::invoke(name_of, entry));
    // has_value is tested first, so a name with no row fails before any indexing.
    return index.has_value() && (!form || kGenericRows[*index].form == *form);
  });
}

// The table's invariants hold at compile time: the generic index is the position in byte
// order, and every exception names a row of the right form.
static_assert(kGenericRows.size() == kGenericTypeCount);
// greater_equal finds the first pair that is not strictly ascending, so this rejects both
// misordered names and repeated names, either of which would mislead index_of's binary search.
static_assert(std::ranges::adjacent_find(kGenericRows, std::ranges::greater_equal{},
                                         &GenericRow::name) == kGenericRows.end());
// The exception lists are matched by exact name at run time, where a misspelt name would simply
// never match. Each entry must therefore name an existing row.
static_assert(all_name_rows_of_form(kLabelExceptions, &LabelException::name, std::nullopt));
static_assert(all_name_rows_of_form(kGroupLabels, &GroupLabelException::name, std::nullopt));
static_assert(all_name_rows_of_form(kNotSelectable, std::identity{}, std::nullopt));
// Every container location must name a ContainerChild row. path_template_of relies on finding a
// location for each such row.
static_assert(all_name_rows_of_form(kContainerLocations, &ContainerLocation::name,
                                    Form::ContainerChild));
// Seven ContainerChild rows (AssignmentRule, AutoResponseRule, CustomLabel, EscalationRule and the
// three sharing rule types) against seven locations.
static_assert(static_cast<std::size_t>(std::ranges::count(kGenericRows, Form::ContainerChild,
                                                          &GenericRow::form)) ==
              kContainerLocations.size());
// path_template_of takes a container row's folder and suffix only from its location, so any values
// set on the row would be ignored. This check keeps them from being written.
static_assert(std::ranges::none_of(kGenericRows, [](const GenericRow& row) {
  return row.form == Form::ContainerChild && (row.folder || row.suffix);
}));

// Linear search that returns a pointer to the first entry whose projected name equals `name`, or
// nullptr. The lists it searches hold at most fifteen entries.
template <typename List, typename Projection>
const auto* find_in(const List& list, Projection name_of, std::string_view name) {
  const auto found = std::ranges::find_if(
      list, [&](const auto& entry) { return std::invoke(name_of, entry) == name; });
  return found == list.end() ? nullptr : &*found;
}

// Turns a row into its PathTemplate, copying the table's views into owned strings. The root
// element is the type name for Flat and ObjectChild rows.
PathTemplate path_template_of(const GenericRow& row) {
  const std::string root_element{row.name};
  if (row.form == Form::ContainerChild) {
    const auto* location = find_in(kContainerLocations, &ContainerLocation::name, row.name);
    // Example: CustomLabel becomes folder "labels", suffix "labels", fixed document
    // "CustomLabels", container type "CustomLabels" and child element "labels". AssignmentRule has
    // no fixed document name.
    return ContainerChild{
        .location =
            ContainerDocument{
                .document_name = location->document_name
                                     ? std::optional<std::string>{*location->document_name}
                                     : std::nullopt,
                .folder = std::string{location->folder},
                .suffix = std::string{location->suffix},
                .container_type = std::string{location->container_type},
            },
        .child_element = std::string{location->child_element},
    };
  }
  // Without an override, the folder is plural_of applied to the type name with a lower-case first
  // letter, and the suffix is that lower-cased name. ActionPlanTemplate keeps its "apt" suffix but
  // derives its folder, while ApexTestSuite overrides both.
  std::string folder =
      row.folder ? std::string{*row.folder} : plural_of(with_lower_first(row.name));
  std::string suffix = row.suffix ? std::string{*row.suffix} : with_lower_first(row.name);
  // ObjectChild and Flat take the same three values and differ only in which alternative they
  // produce.
  if (row.form == Form::ObjectChild) {
    return ObjectChild{std::move(folder), std::move(suffix), root_element};
  }
  return Flat{std::move(folder), std::move(suffix), root_element};
}

// Builds one descriptor. Every generic type accepts any name, is listed through a MetadataList of
// its own type name, uses that name in package.xml, and is compared as a whole document.
TypeDescriptor descriptor_of(const GenericRow& row) {
  TypeDescriptor descriptor{
      .name_rule = Any{},
      .path_template = path_template_of(row),
      .listing_kind = MetadataList{std::string{row.name}},
      .package_xml_name = std::string{row.name},
      .compares_whole_document = true,
      .category = row.category,
  };
  // A listed exception supplies both labels, so UserCriteria takes "User Criteria" for singular
  // and plural alike. For any other row, the singular comes from words_of_type_name and the plural
  // from plural_of applied to that singular.
  if (const auto* labels = find_in(kLabelExceptions, &LabelException::name, row.name)) {
    descriptor.singular_label = labels->singular;
    descriptor.plural_label = labels->plural;
  } else {
    descriptor.singular_label = words_of_type_name(row.name);
    descriptor.plural_label = plural_of(descriptor.singular_label);
  }
  if (const auto* group = find_in(kGroupLabels, &GroupLabelException::name, row.name)) {
    descriptor.group_label = std::string{group->group_label};
  }
  // Selectable unless listed in kNotSelectable, so ExpressionSetDefinition is the only row marked
  // false.
  descriptor.selectable = find_in(kNotSelectable, std::identity{}, row.name) == nullptr;
  return descriptor;
}

// Built in row order, so descriptors[i] belongs to kGenericRows[i] and shares its generic index.
const std::vector<TypeDescriptor>& generic_descriptors() {
  // Derived once on first use (thread-safe static initialisation) and read-only afterwards.
  static const std::vector<TypeDescriptor> descriptors = [] {
    std::vector<TypeDescriptor> built;
    // One slot per row, so pushing the 151 descriptors never reallocates.
    built.reserve(kGenericRows.size());
    for (const GenericRow& row : kGenericRows) {
      built.push_back(descriptor_of(row));
    }
    return built;
  }();
  return descriptors;
}

// Guards each index-taking entry point: an index of 151 or more throws std::logic_error with
// kGenericIndexInvariant instead of reading past either table.
void check_index(std::size_t index) {
  if (index >= kGenericRows.size()) {
    throw std::logic_error(kGenericIndexInvariant);
  }
}

} // namespace

// The returned view points into the static table, so it stays valid for the whole program.
std::string_view generic_type_name(std::size_t index) {
  check_index(index);
  return kGenericRows[index].name;
}

// The first call builds all 151 descriptors. The returned reference stays valid because the vector
// is a function-local static that nothing changes after it is built.
const TypeDescriptor& generic_type_descriptor(std::size_t index) {
  check_index(index);
  return generic_descriptors()[index];
}

// Exact and case-sensitive. The result can be passed straight to generic_type_name or
// generic_type_descriptor.
std::optional<std::size_t> find_generic_type(std::string_view name) {
  return index_of(name);
}

} // namespace quillmark::metadata_types
