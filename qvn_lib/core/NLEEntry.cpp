#include "qvn_lib/core/NLEEntry.h"

#include "qvn_lib/core/CodecList.h"
#include "toolbox/log/CodePage.h"
#include "toolbox/xmlpp/xmlwrapper.h"

namespace {

using MSXMLWrapper2::CXmlNode;
using MSXMLWrapper2::CXmlNodePtr;

// Stands for an absent attribute: a control character no XML value holds.
constexpr const char* kAbsent = "\x01";

const char* Bool(bool v) { return v ? "true" : "false"; }

std::string Attr(const std::string& name, const std::string& value) {
  return " " + name + "=\"" + XmlEscape(value, true) + "\"";
}

bool IsTrue(const CXmlNode& node) { return node.GetAttribute("isActive") == "true"; }

void LoadPassword(qvn::protect::ProtectedText& password, const CXmlNode& node, const std::string& where) {
  password.Load(node.GetAttribute("password"), where + " password");
}

std::string PasswordText(const qvn::protect::ProtectedText& password, NLEXmlForm form) {
  return form == NLEXmlForm::Storage ? password.StoredForm() : password.Text();
}

}  // namespace

std::string XmlEscape(const std::string& text, bool attribute) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += attribute ? "&quot;" : "\"";
        break;
      default:
        out += c;
    }
  }
  return out;
}

NLEEntry::NLEEntry() {
  std::vector<int> codes;
  GetSourceCodecTypes(codes);
  for (int code : codes) SelectiveTranscodeTargets.push_back({code, "", GetSourceCodecName(code)});
}

NLEEntry::NLEEntry(const CXmlNode& element) : NLEEntry() {
  isActive = IsTrue(element);
  name = element.GetAttribute("name");

  CXmlNodePtr edl = element.GetChild("EDLTargetPath", true);
  EDLTargetPath = NLEEDLTargetPath{Utf8ToAnsi(edl->GetTextContent()), IsTrue(*edl)};

  CXmlNodePtr check = element.GetChild("CheckIn", true);
  NLECheckIn checkIn;
  checkIn.isActive = IsTrue(*check);
  checkIn.username = check->GetAttribute("username");
  LoadPassword(checkIn.password, *check, "NLE " + name + " CheckIn");
  checkIn.uri = check->GetAttribute("uri");
  checkIn.host = check->GetAttribute("host");
  std::string mode = check->GetAttribute("masterIdGeneration", kAbsent);
  checkIn.masterIdGeneration =
      mode == kAbsent || mode == "Random" ? MasterIdGeneration::Random : MasterIdGeneration::BasedOnUmID;
  CheckIn = std::move(checkIn);

  QTLocalPath = Utf8ToAnsi(element.GetChild("QTLocalPath", true)->GetTextContent());

  CXmlNodePtr ref = element.GetChild("Referencing", true);
  NLEReferencing referencing;
  referencing.dsn = ref->GetAttribute("dsn");
  referencing.username = ref->GetAttribute("username");
  LoadPassword(referencing.password, *ref, "NLE " + name + " Referencing");
  Referencing = std::move(referencing);

  CXmlNodePtr fields = element.GetChild("FieldsToMap", true);
  auto children = fields->SelectNodes("FieldToMap");
  if (IsFinalCutPro() && (!children || children->GetLength() != 6)) {
    SetDefaultFieldsToMap();
  } else {
    for (size_t i = 0; children && i < children->GetLength(); ++i) {
      CXmlNodePtr f = children->GetItem(i);
      FieldsToMap.push_back({f->GetAttribute("name"), f->GetTextContent()});
    }
  }

  CXmlNodePtr targets = element.GetChild("SelectiveTranscodeTargets", false);
  if (targets && !targets->IsNull()) {
    auto items = targets->SelectNodes("SelectiveTranscodeTarget");
    for (size_t i = 0; items && i < items->GetLength(); ++i) {
      CXmlNodePtr t = items->GetItem(i);
      int code = t->GetAttributeInt("SourceCodec", -1);
      std::string target = t->GetTextContent();
      bool found = false;
      for (auto& item : SelectiveTranscodeTargets) {
        if (item.sourceCodec == code) {
          item.target = target;
          found = true;
          break;
        }
      }
      if (!found) SelectiveTranscodeTargets.push_back({code, target, ""});
    }
  }
}

NLEEntry NLEEntry::MakeDefault(const std::string& name) {
  NLEEntry e;
  e.name = name;
  if (e.IsAvid() || e.IsFinalCutPro() || e.IsVrkEdl()) e.EDLTargetPath = NLEEDLTargetPath{"C:/", false};
  if (e.IsAvid()) e.CheckIn = NLECheckIn{};
  if (e.IsFinalCutPro()) {
    e.QTLocalPath = "///Volumes/[volume name]/Users/[any user]/Movies/";
    e.SetDefaultFieldsToMap();
  }
  if (e.IsTolvo()) e.Referencing = NLEReferencing{};
  return e;
}

NLEEDLTargetPath& NLEEntry::GetOrCreateEDLTargetPath() {
  if (!EDLTargetPath) EDLTargetPath = NLEEDLTargetPath{};
  return *EDLTargetPath;
}

void NLEEntry::SetDefaultFieldsToMap() {
  static const char* const kBase = "/Vrk_Metadatas/Clips_Infos/Clip/Tarro_Clip_Infos/";
  const std::pair<const char*, const char*> defaults[] = {
      {"mastercomment1", "Ovx_Keyword_1"}, {"mastercomment2", "Ovx_Keyword_2"},
      {"mastercomment3", "Ovx_Keyword_3"}, {"mastercomment4", "Ovx_Rating"},
      {"clipcommenta", "Ovx_VarID"},       {"clipcommentb", "Ovx_NumClip"},
  };
  for (const auto& [field, leaf] : defaults) FieldsToMap.push_back({field, std::string(kBase) + leaf});
}

std::string NLEEntry::ToXml(NLEXmlForm form) const {
  std::string xml = "<NLE" + Attr("name", name) + Attr("isActive", Bool(isActive)) + ">";
  const bool withPaths = IsAvid() || IsFinalCutPro() || IsVrkEdl();
  if (withPaths) {
    NLEEDLTargetPath edl = EDLTargetPath.value_or(NLEEDLTargetPath{});
    xml += "<EDLTargetPath" + Attr("isActive", Bool(edl.isActive)) + ">" +
           XmlEscape(ToUtf8(edl.path, CP_ACP), false) + "</EDLTargetPath>";
  }
  if (IsAvid()) {
    const NLECheckIn c = CheckIn.value_or(NLECheckIn{});
    xml += "<CheckIn" + Attr("isActive", Bool(c.isActive)) + Attr("username", c.username) +
           Attr("password", PasswordText(c.password, form)) + Attr("uri", c.uri) + Attr("host", c.host) +
           Attr("masterIdGeneration",
                c.masterIdGeneration == MasterIdGeneration::BasedOnUmID ? "BasedOnUmID" : "Random") +
           "/>";
  }
  if (IsFinalCutPro()) {
    xml += "<QTLocalPath>" + XmlEscape(ToUtf8(QTLocalPath, CP_ACP), false) + "</QTLocalPath>";
    xml += "<FieldsToMap>";
    for (const auto& f : FieldsToMap) {
      xml += "<FieldToMap" + Attr("name", f.name) + ">" + XmlEscape(f.xpath, false) + "</FieldToMap>";
    }
    xml += "</FieldsToMap>";
  }
  if (withPaths) {
    xml += "<SelectiveTranscodeTargets>";
    for (const auto& t : SelectiveTranscodeTargets) {
      if (t.target.empty()) continue;
      xml += "<SelectiveTranscodeTarget" + Attr("SourceCodec", std::to_string(t.sourceCodec)) + ">" +
             XmlEscape(t.target, false) + "</SelectiveTranscodeTarget>";
    }
    xml += "</SelectiveTranscodeTargets>";
  }
  if (IsTolvo()) {
    const NLEReferencing r = Referencing.value_or(NLEReferencing{});
    xml += "<Referencing" + Attr("username", r.username) + Attr("password", PasswordText(r.password, form)) +
           Attr("dsn", r.dsn) + "/>";
  }
  return xml + "</NLE>";
}
