#include "qvn_lib/core/NLEConfigForm.h"

#include <filesystem>

#include "qvn_lib/core/SettingsForm.h"
#include "toolbox/xmlpp/xmlwrapper.h"

namespace qvn::nledlg {

namespace {

bool HasEdlRecord(const NLEEntry& e) { return e.IsAvid() || e.IsFinalCutPro() || e.IsVrkEdl(); }

}  // namespace

NLEForm LoadEntryToForm(NLEEntry& e) {
  NLEForm f;
  f.active = e.isActive;
  if (HasEdlRecord(e)) {
    const NLEEDLTargetPath& edl = e.GetOrCreateEDLTargetPath();
    f.saveEdl = edl.isActive;
    f.edlPathOrDbUser = edl.path;
  }
  if (e.IsAvid() && e.CheckIn) {
    f.checkIn = e.CheckIn->isActive;
    f.interplayUser = e.CheckIn->username;
    f.interplayPassword = e.CheckIn->password.Text();
    f.webServicesHost = e.CheckIn->host;
    f.interplayUri = e.CheckIn->uri;
    f.singleMasterClip = e.CheckIn->masterIdGeneration == MasterIdGeneration::BasedOnUmID;
  }
  if (e.IsFinalCutPro()) f.localPathOrDbPassword = e.QTLocalPath;
  if (e.IsTolvo() && e.Referencing) {
    f.dsn = e.Referencing->dsn;
    f.edlPathOrDbUser = e.Referencing->username;
    f.localPathOrDbPassword = e.Referencing->password.Text();
  }
  return f;
}

void StoreFormToEntry(const NLEForm& f, NLEEntry& e) {
  e.isActive = f.active;
  if (HasEdlRecord(e)) {
    NLEEDLTargetPath& edl = e.GetOrCreateEDLTargetPath();
    edl.isActive = f.saveEdl;
    edl.path = f.edlPathOrDbUser;
  }
  if (e.IsAvid()) {
    if (!e.CheckIn) e.CheckIn.emplace();
    e.CheckIn->isActive = f.checkIn;
    e.CheckIn->username = f.interplayUser;
    if (f.interplayPassword != e.CheckIn->password.Text()) e.CheckIn->password.SetText(f.interplayPassword);
    e.CheckIn->host = f.webServicesHost;
    e.CheckIn->uri = f.interplayUri;
    e.CheckIn->masterIdGeneration = f.singleMasterClip ? MasterIdGeneration::BasedOnUmID : MasterIdGeneration::Random;
  }
  if (e.IsFinalCutPro()) e.QTLocalPath = f.localPathOrDbPassword;
  if (e.IsTolvo()) {
    if (!e.Referencing) e.Referencing.emplace();
    e.Referencing->dsn = f.dsn;
    e.Referencing->username = f.edlPathOrDbUser;
    if (f.localPathOrDbPassword != e.Referencing->password.Text())
      e.Referencing->password.SetText(f.localPathOrDbPassword);
  }
}

std::map<int, Visibility> EntryControls(const NLEEntry& e) {
  std::map<int, Visibility> out;
  auto set = [&](std::initializer_list<int> ids, bool visible, bool enabled = true) {
    for (int id : ids) out[id] = {visible, enabled};
  };
  const bool avid = e.IsAvid(), fcp = e.IsFinalCutPro(), tolvo = e.IsTolvo();
  set({1118, 1181}, !tolvo);
  set({1120}, true);
  set({1119, 1096, 1097, 1098, 1095, 1184, 1185, 1186, 1187, 1238, 1239, 1240, 1099}, avid);
  set({1182}, fcp || tolvo);
  set({1183}, fcp);
  set({1227}, fcp, fcp);
  set({1217, 1218, 1219, 1220}, tolvo);
  set({1228}, !tolvo);
  return out;
}

size_t InitialSelection(const std::vector<NLEEntry>& entries) {
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i].isActive) return i;
  return 0;
}

void ActivateOnly(std::vector<NLEEntry>& entries, size_t selected) {
  for (size_t i = 0; i < entries.size(); ++i) entries[i].isActive = i == selected;
}

std::optional<std::string> TestConnectionUrl(const std::string& host) {
  if (host.rfind("http://", 0) != 0 && host.rfind("https://", 0) != 0) return std::nullopt;
  constexpr std::string_view kWsdl = "?wsdl";
  if (host.size() >= kWsdl.size() && host.compare(host.size() - kWsdl.size(), kWsdl.size(), kWsdl) == 0) return host;
  return host + std::string(kWsdl);
}

Cell FieldCell(const NLEFieldToMap& field, int column) {
  Cell c;
  if (column == 0) {
    c.text = field.name;
    c.noSelection = true;
  } else if (column == 1) {
    c.text = field.xpath;
  }
  return c;
}

Cell TargetCell(const NLESelectiveTranscodeTarget& target, int column) {
  Cell c;
  if (column == 0) {
    c.text = target.codecName;
    c.noSelection = true;
  } else if (column == 1) {
    c.text = qvn::settingsdlg::FileNameOf(target.target);
    c.editable = true;
  } else if (column == 2) {
    c.editable = true;
    c.hasBox = true;
    c.boxCaption = "...";
    c.centred = true;
  }
  return c;
}

std::string TargetEditStart(const NLESelectiveTranscodeTarget& target, int column) {
  return column == 1 ? target.target : std::string();
}

void TargetEditEnd(NLESelectiveTranscodeTarget& target, int column, const std::optional<std::string>& text) {
  if (column == 1 && text) target.target = *text;
}

std::vector<TemplateField> TemplateFields(MSXMLWrapper2::CXml& document) {
  std::vector<TemplateField> out;
  const auto all = document.SelectNodes("//*");
  if (!all) return out;
  int keyword = 0;
  for (size_t i = 0; i < all->GetLength(); ++i) {
    const auto node = all->GetItem(i);
    if (!node || node->IsNull() || node->HasChildNodes()) continue;
    const auto parent = node->GetParentNode();
    const std::string parentName = parent && !parent->IsNull() ? parent->GetNodeName() : std::string();
    if (parentName == "General_Infos") continue;
    std::string label = node->GetNodeName();
    if (label == "Keyword" && parentName == "Keywords") {
      const auto grand = parent->GetParentNode();
      if (grand && !grand->IsNull() && grand->GetNodeName() == "Other_Clip_Infos")
        label += "[" + std::to_string(++keyword) + "]";
    }
    TemplateField field{label, std::nullopt};
    // Up to the "Vrk_Metadatas" ancestor; a field outside it maps nothing.
    std::string path = label;
    for (auto up = node->GetParentNode(); up && !up->IsNull(); up = up->GetParentNode()) {
      const std::string& name = up->GetNodeName();
      if (name == "Vrk_Metadatas") {
        field.xpath = "/Vrk_Metadatas/" + path;
        break;
      }
      path = name + "/" + path;
    }
    out.push_back(std::move(field));
  }
  return out;
}

std::optional<std::vector<TemplateField>> LoadTemplateFields(const std::string& dataFolder) {
  const std::filesystem::path file = std::filesystem::path(dataFolder) / kMetadataTemplateName;
  MSXMLWrapper2::CXml document;
  if (!document.Load(file.string()) || !document.GetRootNode() || document.GetRootNode()->IsNull())
    return std::nullopt;
  return TemplateFields(document);
}

}  // namespace qvn::nledlg
