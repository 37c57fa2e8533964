/*
 * Reads Configuration elements from XML text, checks which class the xsi:type attribute selected
 * and what its members hold, then writes the objects and inspects the output. Election wraps rule
 * markup in a source election, ReadConfiguration reads it as the abstract base, and ReadRules
 * casts down to the vector of rules. Tables of cases run the same steps in lax and strict mode,
 * where strict adds checks for missing or unknown values. The tests do not delete the objects they
 * read, and they keep the Context of a read alive for as long as they use its result.
 */
#include <gtest/gtest.h>

#include <string>

#include "services/generated/job/tests/JobKinds.h"

namespace {

using jobtest::Context;

// Kept apart from the xsi declaration so that the job test can append these to kJobNs; an element
// may not declare the same prefix twice.
const std::string kCfgPrefixes =
    " xmlns:ns3=\"http://www.vrksystems.example/XMLSchema/SourceElection/\""
    " xmlns:ns4=\"http://www.vrksystems.example/XMLSchema/ComplexJobConfiguration/\""
    " xmlns:vrktyp=\"http://www.vrksystems.example/XMLSchema/Types/\"";
// Built from kCfgPrefixes at start-up, so it must stay below it: strings at namespace scope are
// initialised in the order they are defined in a file.
const std::string kCfgNs = " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"" + kCfgPrefixes;

// The rules are inserted as they are, without escaping, so they must be well-formed markup. An
// empty string gives a sequence with no rules.
std::string Election(const std::string& rules) {
  return "<Configuration" + kCfgNs + " xsi:type=\"ns3:SourceElection\"><Rules xsi:type=\"ns3:SequenceOfRules\">" +
         rules + "</Rules></Configuration>";
}

// The function passed in creates the declared base, but the object that comes back can be of a
// derived class, chosen by xsi:type. Callers therefore cast it or ask for its soap_type.
job::entities__ConfigurationAbstract* ReadConfiguration(Context& ctx, const std::string& xml, int* error) {
  return jobtest::ReadAs(ctx, xml, job::soap_instantiate_entities__ConfigurationAbstract, error);
}

// The rules of a source election read from xml; null when it failed.
const std::vector<job::ns3__RuleAbstract*>* ReadRules(Context& ctx, const std::string& xml, int* error) {
  // Each dynamic_cast gives null for a null pointer as well as for another class, so a failure at
  // any step ends in a null result. Callers check the error first to tell a failed read from an
  // unexpected type. The result points into the object that was read, not to a copy.
  auto* cfg = ReadConfiguration(ctx, xml, error);
  auto* election = dynamic_cast<job::ns3__SourceElection*>(cfg);
  if (!election) return nullptr;
  auto* seq = dynamic_cast<job::ns3__SequenceOfRules*>(election->Rules);
  return seq ? &seq->Rule : nullptr;
}

// Each row puts one rule into an election and follows its attributes and its first item through
// reading and, where a piece is given, writing.
TEST(JobConfigurations, RuleAttributesAndItemCodes) {
  struct Case {
    const char* name;
    std::string rule;
    bool strict;
    int error;
    // The defaults from here on serve the rows that expect an error, which leave the loop body
    // before any of these are compared.
    bool enabled = true;
    int usage = -1;  // of the first item; -1 when the rule has none
    // The item's enumeration code as a number, so that one column serves three enumerations. The
    // same number means different things by rule: 0 is "intra" for an EssenceRule and "file" for a
    // StorageTypeRule.
    int value = -1;
    const char* written = nullptr;  // a piece the rule is written back with
  } cases[] = {
      {"enabled absent", "<Rule xsi:type=\"ns3:EssenceRule\"><Item value=\"intra\"/></Rule>", false, SOAP_OK, true, 0,
       0, "enabled=\"true\""},
      {"enabled 0", "<Rule xsi:type=\"ns3:EssenceRule\" enabled=\"0\"><Item value=\"intra\"/></Rule>", false, SOAP_OK,
       false, 0, 0, "enabled=\"false\""},
      {"enabled 2", "<Rule xsi:type=\"ns3:EssenceRule\" enabled=\"2\"><Item value=\"intra\"/></Rule>", false,
       SOAP_TYPE},
      {"enabled word", "<Rule xsi:type=\"ns3:EssenceRule\" enabled=\"on\"><Item value=\"intra\"/></Rule>", false,
       SOAP_TYPE},
      {"prohibited long GOP",
       "<Rule xsi:type=\"ns3:EssenceRule\"><Item usage=\"prohibited\" value=\"long GOP\"/></Rule>", false, SOAP_OK,
       true, 1, 1, "<Item xsi:type=\"ns3:EssenceRuleItem\" value=\"long GOP\" usage=\"prohibited\""},
      {"value in lower case", "<Rule xsi:type=\"ns3:EssenceRule\"><Item value=\"long gop\"/></Rule>", false,
       SOAP_TYPE},
      {"usage unknown", "<Rule xsi:type=\"ns3:StorageTypeRule\"><Item usage=\"maybe\" value=\"file\"/></Rule>", false,
       SOAP_TYPE},
      {"resolution 3 lax", "<Rule xsi:type=\"ns3:ResolutionRule\"><Item value=\"3\"/></Rule>", false, SOAP_OK, true, 0,
       3, "value=\"3\" usage=\"allowed\""},
      {"resolution 3 strict", "<Rule xsi:type=\"ns3:ResolutionRule\"><Item value=\"3\"/></Rule>", true, SOAP_TYPE},
      {"resolution 2 is low", "<Rule xsi:type=\"ns3:ResolutionRule\"><Item value=\"2\"/></Rule>", true, SOAP_OK, true, 0,
       2, "value=\"low\""},
      {"value missing lax", "<Rule xsi:type=\"ns3:StorageTypeRule\"><Item/></Rule>", false, SOAP_OK, true, 0, 0,
       "value=\"file\""},
      {"value missing strict", "<Rule xsi:type=\"ns3:StorageTypeRule\"><Item/></Rule>", true, SOAP_REQUIRED},
      {"rule without items lax", "<Rule xsi:type=\"ns3:ResolutionRule\"/>", false, SOAP_OK},
      {"rule without items strict", "<Rule xsi:type=\"ns3:ResolutionRule\"/>", true, SOAP_OCCURS},
      {"untyped rule keeps its attributes",
       "<Rule description=\"plain\" enabled=\"false\"><Item value=\"HD\"/></Rule>", false, SOAP_OK, false, -1, -1,
       "description=\"plain\" enabled=\"false\"></Rule>"},
  };
  // Resolution 3 has no name: lax mode keeps the number and writes "3", strict mode gives
  // SOAP_TYPE. The number 2 is known even in strict mode and is written by its name, "low". Words
  // must match exactly, so "long gop" fails where "long GOP" is read.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Context ctx(c.strict);
    // Starts at a value that no row expects, so a read that did not report its result could not
    // pass for SOAP_OK.
    int error = -1;
    const auto* rules = ReadRules(ctx, Election(c.rule), &error);
    ASSERT_EQ(error, c.error);
    if (c.error != SOAP_OK) continue;
    ASSERT_NE(rules, nullptr);
    ASSERT_EQ(rules->size(), 1u);
    const job::ns3__RuleAbstract* rule = (*rules)[0];
    EXPECT_EQ(rule->enabled, c.enabled);
    // The usage is read through this base pointer, but the value has a different enumeration type
    // in each item class, so it is copied out as an int in each branch.
    const job::ns3__ItemAbstract* item = nullptr;
    int value = -1;
    // The Item vector belongs to the concrete rule classes, hence one cast for each. A rule with
    // an empty vector fails every branch and leaves item null and value at -1, which is what the
    // rows without items expect. The untyped rule ends the same way, since its Item child is
    // skipped.
    if (auto* r = dynamic_cast<const job::ns3__EssenceRule*>(rule); r && !r->Item.empty()) {
      item = r->Item[0];
      value = r->Item[0]->value;
    } else if (auto* r = dynamic_cast<const job::ns3__ResolutionRule*>(rule); r && !r->Item.empty()) {
      item = r->Item[0];
      value = r->Item[0]->value;
    } else if (auto* r = dynamic_cast<const job::ns3__StorageTypeRule*>(rule); r && !r->Item.empty()) {
      item = r->Item[0];
      value = r->Item[0]->value;
    }
    EXPECT_EQ(item ? static_cast<int>(item->usage) : -1, c.usage);
    EXPECT_EQ(value, c.value);
    // The row is picked by its name, so renaming it in the table without changing this text would
    // silently drop these checks.
    if (std::string(c.name) == "untyped rule keeps its attributes") {
      EXPECT_EQ(rule->soap_type(), SOAP_TYPE_job_ns3__RuleAbstract);
      ASSERT_NE(rule->description, nullptr);
      EXPECT_EQ(*rule->description, "plain");
    }
    if (c.written) {
      // On a context of its own: attributes come in the order written, not
      // in the order an earlier read met them.
      Context writer;
      const std::string out = jobtest::WriteAs(writer, *rule, "Rule");
      EXPECT_NE(out.find(c.written), std::string::npos) << out;
    }
  }
}

// Three kinds of rule share one vector of base pointers, and two of them hold several items, so
// order is checked at both levels after a full round trip.
TEST(JobConfigurations, ListsKeepTheirOrderAndEmptyListsAreAccepted) {
  const std::string rules =
      "<Rule xsi:type=\"ns3:StorageTypeRule\" description=\"first\"><Item value=\"clip\"/><Item value=\"file\"/></Rule>"
      "<Rule xsi:type=\"ns3:ResolutionRule\" description=\"second\"><Item value=\"SD\"/><Item value=\"HD\"/>"
      "<Item usage=\"prohibited\" value=\"low\"/></Rule>"
      "<Rule xsi:type=\"ns3:EssenceRule\" description=\"third\"><Item value=\"long GOP\"/></Rule>";
  Context ctx;
  int error = -1;
  auto* cfg = ReadConfiguration(ctx, Election(rules), &error);
  ASSERT_EQ(error, SOAP_OK);
  // The written text is the input of the second read, so the checks below cover the writer and the
  // reader together.
  const std::string written = jobtest::WriteAs(ctx, *cfg, "Configuration");
  // Read back what was written: the same rules and items in the same order.
  Context again;
  const auto* back = ReadRules(again, written, &error);
  ASSERT_EQ(error, SOAP_OK) << written;
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->size(), 3u);
  EXPECT_EQ(*(*back)[0]->description, "first");
  EXPECT_EQ(*(*back)[1]->description, "second");
  EXPECT_EQ(*(*back)[2]->description, "third");
  auto* storage = dynamic_cast<job::ns3__StorageTypeRule*>((*back)[0]);
  auto* resolution = dynamic_cast<job::ns3__ResolutionRule*>((*back)[1]);
  // Both casts are checked before use; a null here would mean that the written rules lost their
  // xsi:type.
  ASSERT_TRUE(storage && resolution) << written;
  ASSERT_EQ(storage->Item.size(), 2u);
  // The clip value comes before file although file has the lower code, 0, so sorting by code would
  // be noticed.
  EXPECT_EQ(storage->Item[0]->value, job::ns3__StorageTypeItem__clip);
  EXPECT_EQ(storage->Item[1]->value, job::ns3__StorageTypeItem__file);
  ASSERT_EQ(resolution->Item.size(), 3u);
  EXPECT_EQ(resolution->Item[0]->value, job::ns3__ResolutionItem__SD);
  EXPECT_EQ(resolution->Item[1]->value, job::ns3__ResolutionItem__HD);
  EXPECT_EQ(resolution->Item[2]->value, job::ns3__ResolutionItem__low);
  EXPECT_EQ(resolution->Item[2]->usage, job::ns3__Usage__prohibited);

  // A sequence without rules, in both modes.
  for (bool strict : {false, true}) {
    Context c(strict);
    const auto* none = ReadRules(c, Election(""), &error);
    EXPECT_EQ(error, SOAP_OK) << strict;
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->empty());
  }
}

// The agent name is required in strict mode and Parameters is optional in both; the second row
// proves the latter by leaving it out of a strict read.
TEST(JobConfigurations, ComplexJobConfiguration) {
  struct Case {
    const char* name;
    std::string content;
    bool strict;
    int error;
    const char* agent = "";
    bool hasParameters = false;
  } cases[] = {
      {"agent and parameters",
       "<RequiredProcessingAgentName>edit-farm</RequiredProcessingAgentName>"
       "<Parameters><Item><Key>k</Key><Value>v</Value></Item></Parameters>",
       false, SOAP_OK, "edit-farm", true},
      {"no parameters", "<RequiredProcessingAgentName>a</RequiredProcessingAgentName>", true, SOAP_OK, "a", false},
      {"no agent lax", "", false, SOAP_OK, "", false},
      {"no agent strict", "", true, SOAP_OCCURS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Context ctx(c.strict);
    int error = -1;
    auto* cfg = ReadConfiguration(
        ctx, "<Configuration" + kCfgNs + " xsi:type=\"ns4:ComplexJobConfiguration\">" + c.content + "</Configuration>",
        &error);
    ASSERT_EQ(error, c.error);
    if (c.error != SOAP_OK) continue;
    auto* complex = dynamic_cast<job::ns4__ComplexJobConfiguration*>(cfg);
    ASSERT_NE(complex, nullptr);
    EXPECT_EQ(complex->RequiredProcessingAgentName, c.agent);
    // Parameters is a pointer, so null stands for an absent element. The agent is a plain string,
    // and leaving it out in lax mode reads as empty.
    EXPECT_EQ(complex->Parameters != nullptr, c.hasParameters);
    const std::string out = jobtest::WriteAs(ctx, *complex, "Configuration");
    EXPECT_NE(out.find("xsi:type=\"ns4:ComplexJobConfiguration\""), std::string::npos) << out;
    // The test on the first character picks the form to look for: an empty agent is still written,
    // as a self-closed element. Otherwise the search runs up to the end tag, so a longer name
    // could not match by its beginning.
    EXPECT_NE(out.find(*c.agent ? "<RequiredProcessingAgentName>" + std::string(c.agent) + "</"
                                : std::string("<RequiredProcessingAgentName/>")),
              std::string::npos)
        << out;
    // Searched without the closing '>' so that the tag is found whether or not it carries
    // attributes.
    EXPECT_EQ(out.find("<Parameters") != std::string::npos, c.hasParameters) << out;
  }
}

// A job carries its configurations, each kind chosen by its xsi:type.
TEST(JobConfigurations, JobConfigurationsByType) {
  Context ctx;
  int error = -1;
  // The prefixes are declared on the job element and hold for the configurations inside it, so
  // these need no declarations of their own.
  auto* job = jobtest::ReadJob(ctx,
                               "<job" + jobtest::kJobNs + kCfgPrefixes + " xsi:type=\"qvn:CancelJob\">" + jobtest::kJobBase +
                                   "<Configurations>"
                                   "<Configuration xsi:type=\"ns4:ComplexJobConfiguration\"><RequiredProcessingAgentName>x"
                                   "</RequiredProcessingAgentName></Configuration>"
                                   "<Configuration xsi:type=\"ns3:SourceElectionAbstract\"/>"
                                   "<Configuration xsi:type=\"ns3:SourceElection\"><Rules/></Configuration>"
                                   "<Configuration/></Configurations></job>",
                               &error);
  ASSERT_EQ(error, SOAP_OK);
  ASSERT_NE(job->Configurations, nullptr);
  const auto& list = job->Configurations->Configuration;
  ASSERT_EQ(list.size(), 4u);
  // soap_type names the exact class, where a dynamic_cast would also accept anything derived from
  // it. The last entry has no xsi:type and so stays the declared base class.
  EXPECT_EQ(list[0]->soap_type(), SOAP_TYPE_job_ns4__ComplexJobConfiguration);
  EXPECT_EQ(list[1]->soap_type(), SOAP_TYPE_job_ns3__SourceElectionAbstract);
  EXPECT_EQ(list[2]->soap_type(), SOAP_TYPE_job_ns3__SourceElection);
  EXPECT_EQ(list[3]->soap_type(), SOAP_TYPE_job_entities__ConfigurationAbstract);
  // An empty Rules element is the declared base; a null one is written empty.
  auto* election = dynamic_cast<job::ns3__SourceElection*>(list[2]);
  ASSERT_NE(election->Rules, nullptr);
  EXPECT_EQ(election->Rules->soap_type(), SOAP_TYPE_job_ns3__RulesAbstract);
  // Just the pointer is cleared; the object it pointed to is not deleted here.
  election->Rules = nullptr;
  const std::string out = jobtest::WriteAs(ctx, *election, "Configuration");
  // Null does not survive a round trip: it is written as <Rules/>, and the read above shows that
  // this text gives an object of the base class, not a null pointer.
  EXPECT_NE(out.find("<Rules/>"), std::string::npos) << out;
  EXPECT_EQ(out.find("xsi:nil"), std::string::npos) << out;
}

}  // namespace
