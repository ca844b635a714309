// Document generators: repeated blocks of the elements each metadata type is made of, numbered so
// that no two blocks are the same, with the entities and line endings real files carry.
#include "metadata_documents.h"

#include <array>
#include <functional>

#include <fmt/format.h>

namespace quillmark::bench {
namespace {

// Target size of the three profiles and the short-element document, 5 MiB or 5,242,880 bytes. It
// is a floor, not an exact size: the text grows past it by up to one block, then the tail and
// closing tag.
constexpr std::size_t kProfileBytes = 5 * 1024 * 1024;
// Target size of the object, layout and flow documents, 1 MiB or 1,048,576 bytes.
constexpr std::size_t kLargeDocumentBytes = 1024 * 1024;

// Every generator that builds a metadata document starts with this declaration, make_field
// included. make_many_declarations_document does not use it.
constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// The root's start tag carries the default namespace. The name is inserted as given, so it must
// already be a valid element name.
std::string open_root(std::string_view root) {
  return fmt::format("{}<{} xmlns=\"http://soap.sforce.com/2006/04/metadata\">\n", kDeclaration,
                     root);
}

using Block = std::function<void(std::string&, std::size_t)>;

// Appends `block(i)` for i = 0, 1, ... until the text reaches `target_bytes`.
void fill(std::string& text, std::size_t target_bytes, const Block& block) {
  // The size is checked before each block. A text already at or past the target gets no block, and
  // with a small target exactly one block is added. Numbers restart at 0 on each call, so blocks
  // are distinct only within one document. A block that appends nothing would loop forever.
  for (std::size_t i = 0; text.size() < target_bytes; ++i) {
    block(text, i);
  }
}

// A metadata document: the root, its `head` lines, numbered blocks up to `target_bytes`, its
// `tail` lines and the closing tag.
std::string make_document(std::string_view root, std::string_view head, std::size_t target_bytes,
                          const Block& block, std::string_view tail) {
  // The target counts the declaration, root tag and head, because fill measures the whole text.
  // The tail and closing tag come after the check.
  std::string text = open_root(root);
  text += head;
  fill(text, target_bytes, block);
  text += tail;
  // The closing tag is built from the same root string, so it always matches the start tag.
  text += fmt::format("</{}>\n", root);
  return text;
}

// Each block is one fieldPermissions entry, editable on even numbers. Field names are unique by i,
// while the object number cycles through 0 to 96. For example, block 100 names
// Object3__c.Field_100__c and is editable.
std::string make_field_profile_of(std::size_t target_bytes) {
  return make_document(
      "Profile", "    <custom>false</custom>\n", target_bytes,
      [](std::string& out, std::size_t i) {
        out += fmt::format("    <fieldPermissions>\n"
                           "        <editable>{}</editable>\n"
                           "        <field>Object{}__c.Field_{}__c</field>\n"
                           "        <readable>true</readable>\n"
                           "    </fieldPermissions>\n",
                           i % 2 == 0 ? "true" : "false", i % 97, i);
        // Every tenth block adds an objectPermissions entry named with i itself, not i % 97. Block
        // 970 names Object970__c, so objects numbered above 96 appear in no fieldPermissions
        // entry.
        if (i % 10 == 0) {
          out += fmt::format("    <objectPermissions>\n"
                             "        <allowCreate>true</allowCreate>\n"
                             "        <allowDelete>false</allowDelete>\n"
                             "        <allowEdit>true</allowEdit>\n"
                             "        <allowRead>true</allowRead>\n"
                             "        <modifyAllRecords>false</modifyAllRecords>\n"
                             "        <object>Object{}__c</object>\n"
                             "        <viewAllFields>false</viewAllFields>\n"
                             "        <viewAllRecords>false</viewAllRecords>\n"
                             "    </objectPermissions>\n",
                             i);
        }
      },
      "    <userLicense>Salesforce</userLicense>\n");
}

// Each block writes seven kinds of entry together, so the kinds interleave through the file
// instead of forming runs. Visibility and class access are enabled on every third block. The
// object number is i % 89. Block 4 uses Object4__c, while block 93 also lands on Object4__c but
// with Type_93.
std::string make_mixed_profile_of(std::size_t target_bytes) {
  return make_document(
      "Profile", "", target_bytes,
      [](std::string& out, std::size_t i) {
        // The layout assignment and the record type visibility name the same record type,
        // Object{2}__c.Type_{0}. The layout name carries an &amp; entity.
        out +=
            fmt::format("    <applicationVisibilities>\n"
                        "        <application>App_{0}</application>\n"
                        "        <default>false</default>\n"
                        "        <visible>{1}</visible>\n"
                        "    </applicationVisibilities>\n"
                        "    <classAccesses>\n"
                        "        <apexClass>Service_{0}_Controller</apexClass>\n"
                        "        <enabled>{1}</enabled>\n"
                        "    </classAccesses>\n"
                        "    <layoutAssignments>\n"
                        "        <layout>Object{2}__c-Object{2} Layout &amp; Details {0}</layout>\n"
                        "        <recordType>Object{2}__c.Type_{0}</recordType>\n"
                        "    </layoutAssignments>\n"
                        "    <pageAccesses>\n"
                        "        <apexPage>Page_{0}</apexPage>\n"
                        "        <enabled>true</enabled>\n"
                        "    </pageAccesses>\n"
                        "    <recordTypeVisibilities>\n"
                        "        <default>false</default>\n"
                        "        <recordType>Object{2}__c.Type_{0}</recordType>\n"
                        "        <visible>true</visible>\n"
                        "    </recordTypeVisibilities>\n"
                        "    <tabVisibilities>\n"
                        "        <tab>Object{2}__c</tab>\n"
                        "        <visibility>DefaultOn</visibility>\n"
                        "    </tabVisibilities>\n"
                        "    <userPermissions>\n"
                        "        <enabled>true</enabled>\n"
                        "        <name>Permission{0}</name>\n"
                        "    </userPermissions>\n",
                        i, i % 3 == 0 ? "true" : "false", i % 89);
      },
      "    <userLicense>Salesforce</userLicense>\n");
}

// The field profile as a Windows checkout leaves it: byte-order mark and CR LF line ends.
std::string make_crlf_profile() {
  // The profile is generated with LF line ends at the 5 MiB target and converted afterwards. The
  // result exceeds the target by one byte per line plus the three leading bytes.
  const std::string lf = make_field_profile_of(kProfileBytes);
  std::string text = "\xEF\xBB\xBF";
  // Reserves the LF text plus a sixteenth as headroom for the CRs, one of which is added per line.
  text.reserve(lf.size() + lf.size() / 16);
  for (const char c : lf) {
    // Every LF gets a CR in front of it. The generated text has no CR of its own, so no line ends
    // in two.
    if (c == '\n') {
      text += '\r';
    }
    text += c;
  }
  return text;
}

// Writes one <fields> element at the given indent. The description carries &quot; and &amp;
// entities, so readers must decode them.
void append_field(std::string& out, std::size_t i, std::string_view indent) {
  out += fmt::format("{0}<fields>\n"
                     "{0}    <fullName>Field_{1}__c</fullName>\n"
                     "{0}    <description>Holds the &quot;{1}&quot; value; set by the intake "
                     "flow &amp; the nightly batch.</description>\n"
                     "{0}    <externalId>false</externalId>\n"
                     "{0}    <label>Field {1}</label>\n",
                     indent, i);
  // Every fourth field, 0, 4, 8 and so on, is a picklist. The others are Text fields.
  if (i % 4 == 0) {
    out += fmt::format("{0}    <required>false</required>\n"
                       "{0}    <trackHistory>true</trackHistory>\n"
                       "{0}    <type>Picklist</type>\n"
                       "{0}    <valueSet>\n"
                       "{0}        <restricted>true</restricted>\n"
                       "{0}        <valueSetDefinition>\n"
                       "{0}            <sorted>false</sorted>\n",
                       indent);
    // The six values are named Value 0 to Value 5 in every picklist, so they are distinct only
    // within one field.
    for (std::size_t value = 0; value < 6; ++value) {
      out += fmt::format("{0}            <value>\n"
                         "{0}                <fullName>Value {1}</fullName>\n"
                         "{0}                <default>false</default>\n"
                         "{0}                <label>Value {1}</label>\n"
                         "{0}            </value>\n",
                         indent, value);
    }
    out += fmt::format("{0}        </valueSetDefinition>\n"
                       "{0}    </valueSet>\n",
                       indent);
  } else {
    // Text length is 80 + i % 175, which ranges from 80 to 254. Field 5 gets 85, and field 180
    // also gets 85.
    out += fmt::format("{0}    <length>{1}</length>\n"
                       "{0}    <required>false</required>\n"
                       "{0}    <trackTrending>false</trackTrending>\n"
                       "{0}    <type>Text</type>\n"
                       "{0}    <unique>false</unique>\n",
                       indent, 80 + i % 175);
  }
  // The closing tag sits at the same indent as the start tag. make_field depends on this when it
  // cuts the wrapper lines.
  out += fmt::format("{}</fields>\n", indent);
}

} // namespace

// Each block is one field. Every twentieth block also adds a list view and a validation rule named
// after the same number. Their formula carries &lt;&gt; and &amp;&amp;, so its escaped text is
// longer than the decoded one.
std::string make_object(std::size_t target_bytes) {
  return make_document(
      "CustomObject",
      "    <actionOverrides>\n"
      "        <actionName>Accept</actionName>\n"
      "        <type>Default</type>\n"
      "    </actionOverrides>\n"
      "    <deploymentStatus>Deployed</deploymentStatus>\n"
      "    <enableHistory>true</enableHistory>\n",
      target_bytes,
      [](std::string& out, std::size_t i) {
        append_field(out, i, "    ");
        // The list view and the rule refer to Field_{i}__c, the field written just above them, so
        // their reference always exists in the document.
        if (i % 20 == 0) {
          out += fmt::format(
              "    <listViews>\n"
              "        <fullName>View_{0}</fullName>\n"
              "        <columns>NAME</columns>\n"
              "        <columns>Field_{0}__c</columns>\n"
              "        <filterScope>Everything</filterScope>\n"
              "        <label>View {0}</label>\n"
              "    </listViews>\n"
              "    <validationRules>\n"
              "        <fullName>Rule_{0}</fullName>\n"
              "        <active>true</active>\n"
              "        <errorConditionFormula>AND(Field_{0}__c &lt;&gt; &quot;&quot;, "
              "LEN(Field_{0}__c) &gt; 40 &amp;&amp; NOT(ISNEW()))</errorConditionFormula>\n"
              "        <errorMessage>Field {0} is too long.</errorMessage>\n"
              "    </validationRules>\n",
              i);
        }
      },
      "    <label>Invoice</label>\n"
      "    <sharingModel>ReadWrite</sharingModel>\n");
}

// Gives callers outside this file the anonymous-namespace generator, at any size they choose.
std::string make_field_profile(std::size_t target_bytes) {
  return make_field_profile_of(target_bytes);
}

// Builds a single CustomField document of fixed size: the children of field 0, a Text field of
// length 80.
std::string make_field() {
  std::string text(kDeclaration);
  text += "<CustomField xmlns=\"http://soap.sforce.com/2006/04/metadata\">\n";
  std::string field;
  append_field(field, 0, "");
  // The field's children, one level up: drop the <fields> wrapper lines.
  const std::size_t first_line = field.find('\n') + 1;
  // The indent is empty, so the closing wrapper starts its own line. The substring runs from after
  // the first line up to this tag and keeps every child line with its LF. The children keep their
  // four-space indent under CustomField.
  const std::size_t last_line = field.rfind("</fields>");
  text += field.substr(first_line, last_line - first_line);
  text += "</CustomField>\n";
  return text;
}

// Each block is one section with two columns of five items, and the first item in each column is
// Required. Names follow Field_{section}_{column}_{item}__c, so each section holds ten unique
// fields: section 3 has Field_3_0_0__c to Field_3_1_4__c.
std::string make_layout(std::size_t target_bytes) {
  return make_document(
      "Layout", "    <excludeButtons>Submit</excludeButtons>\n", target_bytes,
      [](std::string& out, std::size_t i) {
        out += fmt::format("    <layoutSections>\n"
                           "        <customLabel>true</customLabel>\n"
                           "        <detailHeading>true</detailHeading>\n"
                           "        <editHeading>true</editHeading>\n"
                           "        <label>Section {}</label>\n",
                           i);
        // Both columns use the same item numbers and differ only in the column digit.
        for (std::size_t column = 0; column < 2; ++column) {
          out += "        <layoutColumns>\n";
          for (std::size_t item = 0; item < 5; ++item) {
            out += fmt::format("            <layoutItems>\n"
                               "                <behavior>{}</behavior>\n"
                               "                <field>Field_{}_{}_{}__c</field>\n"
                               "            </layoutItems>\n",
                               item == 0 ? "Required" : "Edit", i, column, item);
          }
          out += "        </layoutColumns>\n";
        }
        out += "        <style>TwoColumnsTopToBottom</style>\n"
               "    </layoutSections>\n";
        // Every tenth section is followed by a related list. This puts a second element kind
        // between the sections, rather than after all of them.
        if (i % 10 == 0) {
          out += fmt::format("    <relatedLists>\n"
                             "        <fields>NAME</fields>\n"
                             "        <fields>Field_{0}__c</fields>\n"
                             "        <relatedList>RelatedList{0}</relatedList>\n"
                             "    </relatedLists>\n",
                             i);
        }
      },
      "    <showEmailCheckbox>false</showEmailCheckbox>\n");
}

// Each block writes four elements tied together by name. The decision's default connector points
// to Assign_i and its rule's connector to Lookup_i, so every reference lands inside the same
// block.
std::string make_flow(std::size_t target_bytes) {
  return make_document(
      "Flow",
      "    <apiVersion>60.0</apiVersion>\n"
      "    <description>Routes new cases &amp; keeps owners in sync.</description>\n",
      target_bytes,
      [](std::string& out, std::size_t i) {
        // Doubled braces print as literal braces in fmt. x cycles through seven columns as 176 +
        // (i % 7) * 264, so block 8 sits at 440. The decision's y is 158 + 120i, and the
        // assignment and lookup share 278 + 120i.
        out +=
            fmt::format("    <decisions>\n"
                        "        <name>Decide_{0}</name>\n"
                        "        <label>Decide {0}</label>\n"
                        "        <locationX>{1}</locationX>\n"
                        "        <locationY>{2}</locationY>\n"
                        "        <defaultConnector>\n"
                        "            <targetReference>Assign_{0}</targetReference>\n"
                        "        </defaultConnector>\n"
                        "        <defaultConnectorLabel>Default Outcome</defaultConnectorLabel>\n"
                        "        <rules>\n"
                        "            <name>Is_Open_{0}</name>\n"
                        "            <conditionLogic>and</conditionLogic>\n"
                        "            <conditions>\n"
                        "                <leftValueReference>$Record.Status</leftValueReference>\n"
                        "                <operator>EqualTo</operator>\n"
                        "                <rightValue>\n"
                        "                    <stringValue>Open</stringValue>\n"
                        "                </rightValue>\n"
                        "            </conditions>\n"
                        "            <connector>\n"
                        "                <targetReference>Lookup_{0}</targetReference>\n"
                        "            </connector>\n"
                        "            <label>Is Open</label>\n"
                        "        </rules>\n"
                        "    </decisions>\n"
                        "    <assignments>\n"
                        "        <name>Assign_{0}</name>\n"
                        "        <label>Assign {0}</label>\n"
                        "        <locationX>{1}</locationX>\n"
                        "        <locationY>{3}</locationY>\n"
                        "        <assignmentItems>\n"
                        "            <assignToReference>varCount_{0}</assignToReference>\n"
                        "            <operator>Add</operator>\n"
                        "            <value>\n"
                        "                <numberValue>1.0</numberValue>\n"
                        "            </value>\n"
                        "        </assignmentItems>\n"
                        "    </assignments>\n"
                        "    <formulas>\n"
                        "        <name>Formula_{0}</name>\n"
                        "        <dataType>Boolean</dataType>\n"
                        "        <expression>{{!$Record.Amount}} &gt; 1000 &amp;&amp; "
                        "ISPICKVAL({{!$Record.Stage}}, &quot;Closed&quot;)</expression>\n"
                        "    </formulas>\n"
                        "    <recordLookups>\n"
                        "        <name>Lookup_{0}</name>\n"
                        "        <label>Lookup {0}</label>\n"
                        "        <locationX>{1}</locationX>\n"
                        "        <locationY>{3}</locationY>\n"
                        "        <filters>\n"
                        "            <field>Id</field>\n"
                        "            <operator>EqualTo</operator>\n"
                        "            <value>\n"
                        "                <elementReference>$Record.OwnerId</elementReference>\n"
                        "            </value>\n"
                        "        </filters>\n"
                        "        <getFirstRecordOnly>true</getFirstRecordOnly>\n"
                        "        <object>User</object>\n"
                        "        <storeOutputAutomatically>true</storeOutputAutomatically>\n"
                        "    </recordLookups>\n",
                        i, 176 + (i % 7) * 264, 158 + i * 120, 278 + i * 120);
      },
      "    <status>Active</status>\n");
}

namespace {

// Many short elements, most of them carrying attributes, as tokens and little text: where a
// tokenizer's cost per tag and per attribute shows rather than its cost per byte.
std::string make_short_elements(std::size_t target_bytes) {
  // Each block is a single line with four elements and four attributes. t is "a" on every fifth
  // block and "b" otherwise, and v holds i % 7. Head and tail are empty.
  return make_document(
      "Entries", "", target_bytes,
      [](std::string& out, std::size_t i) {
        out += fmt::format("    <e k=\"{0}\" t=\"{1}\"><v>{2}</v><a b=\"1\" c=\"x{0}\"/><w/></e>\n",
                           i, i % 5 == 0 ? "a" : "b", i % 7);
      },
      "");
}

} // namespace

// All eight documents are built on the first call only, about four 5 MiB and three 1 MiB
// generations plus the field. Later calls reuse them. Static local initialisation runs once even
// under concurrent calls.
std::span<const GeneratedDocument> metadata_documents() {
  // Built on first use and never changed: the benchmarks only read them.
  static const std::array<GeneratedDocument, 8> documents{{
      {"profile_fields", make_field_profile_of(kProfileBytes)},
      {"profile_mixed", make_mixed_profile_of(kProfileBytes)},
      {"profile_crlf_bom", make_crlf_profile()},
      {"object", make_object(kLargeDocumentBytes)},
      {"field", make_field()},
      {"layout", make_layout(kLargeDocumentBytes)},
      {"flow", make_flow(kLargeDocumentBytes)},
      {"short_elements", make_short_elements(kProfileBytes)},
  }};
  // The span refers to the static array, so it stays valid for the rest of the program.
  return documents;
}

// There is no XML declaration. The root carries the default namespace plus prefixes p0 to
// p{declarations - 1}, each on its own line. With zero declarations it has the default namespace
// alone.
std::string make_many_declarations_document(std::size_t declarations, std::size_t target_bytes) {
  std::string text = "<root xmlns=\"http://soap.sforce.com/2006/04/metadata\"";
  for (std::size_t i = 0; i < declarations; ++i) {
    text += fmt::format("\n      xmlns:p{0}=\"urn:example:{0}\"", i);
  }
  text += ">\n";
  // The target counts the root's start tag. If enough declarations push that tag past the target,
  // the root gets no child at all.
  fill(text, target_bytes,
       [](std::string& out, std::size_t i) { out += fmt::format("    <child>{}</child>\n", i); });
  text += "</root>\n";
  return text;
}

} // namespace quillmark::bench
