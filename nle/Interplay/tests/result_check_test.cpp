#include "jobs/model/NLEStatus.h"
#include "nle/Interplay/Answers.h"
#include "nle/Interplay/AvidChecker.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using nle_interplay::CheckGSoapReturnValue;

std::optional<NLEStatus> Outcome(int engineError, int missingCode, const interplay::types__Errors* errors) {
  try {
    CheckGSoapReturnValue(engineError, missingCode, errors);
  } catch (const NLEStatus& status) {
    return status;
  }
  return std::nullopt;
}

interplay::types__Errors ErrorList(std::initializer_list<const char*> codes) {
  interplay::types__Errors errors;
  for (const char* code : codes) {
    interplay::types__Error error;
    error.Code = code;
    error.Message = std::string("m-") + code;
    error.Details = std::string("d-") + code;
    errors.Error.push_back(error);
  }
  return errors;
}

TEST(InterplayResultCheck, EngineErrors) {
  struct Case {
    int engine, missing, code;
    const char* extra;
  } cases[] = {
      {SOAP_OK, NLEStatus::kWebServiceError, 25000, ""},
      {SOAP_TCP_ERROR, 0, 25005, "Web Service inaccessible."},
      {SOAP_SSL_ERROR, 0, 25005, "HTTPS Web Service inaccessible."},
      {200, 0, 25010, "The URI provided is valid, but does not represent a web service endpoint."},
      {404, 0, 25005, "Call to Web Service URI returned HTTP Error 404 (Not Found)."},
      {SOAP_FAULT, 0, 25000, ""},
      {SOAP_LENGTH, 0, 25000, "The Web Service's answer is longer than the client accepts."},
      {500, NLEStatus::kWebServiceError, 25000, ""},
  };
  EXPECT_FALSE(Outcome(SOAP_OK, 0, nullptr).has_value());
  for (const Case& c : cases) {
    const auto status = Outcome(c.engine, c.missing, nullptr);
    ASSERT_TRUE(status.has_value()) << c.engine;
    EXPECT_EQ(status->GetStatusCode(), c.code) << c.engine;
    EXPECT_EQ(status->GetExtraInfo(), c.extra) << c.engine;
  }
}

TEST(InterplayResultCheck, ErrorListsGiveTheirCode) {
  struct Case {
    std::initializer_list<const char*> codes;
    int code;
  } cases[] = {
      {{"INVALID_CREDENTIALS"}, 25500}, {{"ACCESS_DENIED"}, 25500},       {{"INVALID_PARAMETER"}, 25510},
      {{"OBJECT_NOT_FOUND"}, 25515},    {{"PATH_NOT_FOUND"}, 25520},      {{"BINARY_TRANSFER_ERROR"}, 25525},
      {{"MAX_RESULTS"}, 25530},         {{"OTHER_ERROR"}, 25535},         {{"SOMETHING_NEW"}, 25540},
      {{}, 25540},                      {{"MAX_RESULTS", "SOMETHING_NEW"}, 25530},
      {{"PATH_NOT_FOUND", "OTHER_ERROR"}, 25535},
  };
  for (const Case& c : cases) {
    const auto errors = ErrorList(c.codes);
    const auto status = Outcome(SOAP_OK, 0, &errors);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->GetStatusCode(), c.code) << c.codes.size();
  }
}

TEST(InterplayResultCheck, ErrorListTextAndPrecedence) {
  const auto errors = ErrorList({"MAX_RESULTS", "UNKNOWN"});
  auto status = Outcome(SOAP_OK, 0, &errors);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->GetStatusCode(), 25530);
  EXPECT_EQ(status->GetExtraInfo(),
            "Message = [m-MAX_RESULTS] - Details = [d-MAX_RESULTS].\r\n"
            "Message = [m-UNKNOWN] - Details = [d-UNKNOWN].");
  // The list wins over the engine's error and over a missing answer element.
  const auto denied = ErrorList({"ACCESS_DENIED"});
  for (int engine : {404, SOAP_TCP_ERROR, SOAP_OK}) {
    status = Outcome(engine, NLEStatus::kWebServiceError, &denied);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->GetStatusCode(), 25500) << engine;
    EXPECT_EQ(status->GetExtraInfo(), "Message = [m-ACCESS_DENIED] - Details = [d-ACCESS_DENIED].");
  }
}

TEST(InterplayResultCheck, AnswerHandlers) {
  // A search answer without results: 25000 with no text.
  interplay::_assets__SearchResponse search;
  try {
    nle_interplay::HandleSearch(SOAP_OK, search, nullptr);
    FAIL() << "no throw";
  } catch (const NLEStatus& status) {
    EXPECT_EQ(status.GetStatusCode(), 25000);
    EXPECT_EQ(status.GetExtraInfo(), "");
  }
  // A result without attributes: 25015, after the earlier ones were appended.
  interplay::types__AssetDescriptions results;
  interplay::types__Attributes attributes;
  interplay::types__Attribute name, mob;
  name.Name = "Vrk_ClipName";
  name.__item = "clip";
  mob.Name = "MOB ID";
  mob.__item = "060a-1";
  attributes.Attribute = {name, mob};
  interplay::types__AssetDescription good, bare;
  good.Attributes = &attributes;
  results.AssetDescription = {good, bare};
  search.Results = &results;
  std::list<std::string> found{"earlier"};
  try {
    nle_interplay::HandleSearch(SOAP_OK, search, &found);
    FAIL() << "no throw";
  } catch (const NLEStatus& status) {
    EXPECT_EQ(status.GetStatusCode(), 25015);
  }
  EXPECT_EQ(found, (std::list<std::string>{"earlier", "060a-1"}));

  // A check-in answer without the asset's URI: 25000.
  interplay::_assets__CheckInAAFResponse checkIn;
  std::string uri;
  EXPECT_THROW(nle_interplay::HandleCheckInAAF(SOAP_OK, checkIn, &uri), NLEStatus);
  // A folder entry without URI: 25535.
  interplay::_assets__GetChildrenResponse children;
  interplay::types__AssetDescriptions entries;
  entries.AssetDescription.resize(1);
  children.Results = &entries;
  std::list<std::string> folders;
  try {
    nle_interplay::HandleGetChildren(SOAP_OK, children, &folders);
    FAIL() << "no throw";
  } catch (const NLEStatus& status) {
    EXPECT_EQ(status.GetStatusCode(), 25535);
  }
}

TEST(InterplayUriCheck, Table) {
  struct Case {
    const char* uri;
    int code;
    const char* extra;
  } cases[] = {
      {"interplay://WG/", 0, ""},
      {"interplay://WG/Projects/Sport///", 0, ""},
      {"", 25600, ""},
      {"interplay://", 25605, "URI length too small !"},
      {"interplay:///", 25605, "URI length too small !"},
      {"////", 25605, "URI length too small !"},
      {"https://WG/Projects", 25605, "URI must start by [interplay://]!"},
      {"INTERPLAY://WG/x", 25605, "URI must start by [interplay://]!"},
  };
  for (const Case& c : cases) {
    try {
      CVrkNLEAvidChecker::TestURI(c.uri);
      EXPECT_EQ(c.code, 0) << c.uri;
    } catch (const NLEStatus& status) {
      EXPECT_EQ(status.GetStatusCode(), c.code) << c.uri;
      EXPECT_EQ(status.GetExtraInfo(), c.extra) << c.uri;
    }
  }
}

}  // namespace
