/*
 * Reads the JSON description of a bundle into a Plan, checking each key and value and failing with
 * a DescriptionError whose message starts with the key path concerned, such as "fields.fLogo.ppm".
 * Reader resolves paths against the description's folder and converts each kind of value into the
 * text the configuration files hold; kFields gives each window field its file and 1-based
 * position, and FormatField dispatches on its kind. ReadDescription first settles for Data and
 * TextData separately whether "omit", a raw array, a byte file or the "fields" object supplies the
 * file, rejects any field aimed at a file already supplied elsewhere, and then reads the payload,
 * the piece count and the copies.
 */
#include "tools/mkbundle/Description.h"

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>

#include "tools/mkbundle/Formats.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace mkbundle {
namespace {

// Decides which JSON shape a field accepts and how FormatField turns it into text.
enum class Kind { kText, kFlag, kNumber, kPicture, kLongText, kLabels };
enum class Target { kData, kTextData };

// kData fields are later converted to Mac Roman, kTextData fields are kept as given.
struct FieldSpec {
  const char* name;
  Target target;
  int number;  // 1-based field number in its file
  Kind kind;
};

// Where each field of the main window travels in the two configuration files.
constexpr FieldSpec kFields[] = {
    {"fTimeStamp", Target::kData, 1, Kind::kText},
    {"fApplicationFolder", Target::kData, 2, Kind::kFlag},
    {"fExecuteAfterName", Target::kData, 3, Kind::kText},
    {"fLogo", Target::kData, 4, Kind::kPicture},
    {"fPicture", Target::kData, 6, Kind::kPicture},
    {"fPromptToReplace", Target::kData, 7, Kind::kFlag},
    {"fExecuteBeforeName", Target::kData, 8, Kind::kText},
    {"fBackground", Target::kData, 9, Kind::kPicture},
    {"fEncryptionLen", Target::kData, 10, Kind::kNumber},
    {"fCenterMessage", Target::kData, 11, Kind::kFlag},
    {"fAgreement", Target::kTextData, 1, Kind::kLongText},
    {"fMessage", Target::kTextData, 2, Kind::kText},
    {"fURLActual", Target::kTextData, 3, Kind::kText},
    {"fURLDisplayed", Target::kTextData, 4, Kind::kText},
    {"fInfo", Target::kTextData, 5, Kind::kLongText},
    {"fLabels", Target::kTextData, 6, Kind::kLabels},
    {"fTargetFolder", Target::kTextData, 7, Kind::kText},
    {"fCopyright", Target::kTextData, 8, Kind::kText},
    {"fWindowTitle", Target::kTextData, 9, Kind::kText},
    {"fInstallationPatch", Target::kTextData, 13, Kind::kFlag},
    {"fInstallChoices", Target::kTextData, 22, Kind::kText},
    {"fInstallOptions", Target::kTextData, 23, Kind::kText},
    {"fMinOS", Target::kTextData, 24, Kind::kText},
    {"fMinRAM", Target::kTextData, 25, Kind::kText},
    {"fCompletionURL", Target::kTextData, 26, Kind::kText},
    {"fPreInstallNotes", Target::kTextData, 27, Kind::kLongText},
    {"fPostInstallNotes", Target::kTextData, 28, Kind::kLongText},
    {"fPostCopy", Target::kTextData, 29, Kind::kText},
};

// Keys starting with "_" are accepted too (see ReadDescription), besides these.
const std::set<std::string> kTopLevelKeys = {"name",     "executable",  "fields",    "data_raw",  "textdata_raw",
                                             "data_bytes", "omit",      "payload",   "payload_zip", "pieces",
                                             "resources",  "beside"};

// Files the tool writes itself into Contents/Resources.
const std::set<std::string> kOwnResources = {"Data", "TextData", "Data2", "Data#1"};

// Messages read "key: why", for example "pieces: must be a whole number from 2 to 9999".
[[noreturn]] void Fail(const std::string& key, const std::string& why) { throw DescriptionError(key + ": " + why); }

// Linear search of kFields; answers null for a name it lacks.
const FieldSpec* FindField(const std::string& name) {
  for (const auto& f : kFields)
    if (name == f.name) return &f;
  return nullptr;
}

// The picture fields of the window are described as one object each.
std::string PictureFor(const std::string& name) {
  // Recognises the split names of a picture, so "fLogoWidth" answers "fLogo" and the error can
  // point at the combined object; any other name answers empty.
  for (const char* picture : {"fLogo", "fPicture", "fBackground"}) {
    const std::string p = picture;
    if (name == p + "PixelStr" || name == p + "Width" || name == p + "Height") return p;
  }
  return {};
}

class Reader {
 public:
  // base_ is the folder that holds the description; relative paths in it are read from there.
  Reader(const fs::path& descriptionPath) : base_(descriptionPath.parent_path()) {}

  // Rejects non-strings and empty strings; "pay/app" in /work/desc.json becomes /work/pay/app,
  // while absolute paths stay as given.
  fs::path Path(const std::string& key, const json& value) {
    if (!value.is_string() || value.get<std::string>().empty()) Fail(key, "must be a file path");
    fs::path p = value.get<std::string>();
    return p.is_absolute() ? p : base_ / p;
  }

  fs::path ExistingFile(const std::string& key, const json& value) {
    fs::path p = Path(key, value);
    if (!fs::is_regular_file(p)) Fail(key, "missing file " + p.string());
    return p;
  }

  fs::path ExistingFolder(const std::string& key, const json& value) {
    fs::path p = Path(key, value);
    if (!fs::is_directory(p)) Fail(key, "missing folder " + p.string());
    return p;
  }

  // symlink_status makes a dangling symbolic link count as present; when the status cannot be
  // read, ec absorbs the error and the item reads as missing.
  fs::path ExistingItem(const std::string& key, const json& value) {
    fs::path p = Path(key, value);
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(p, ec))) Fail(key, "missing file " + p.string());
    return p;
  }

  // Both accepted forms end as "pixels,width,height", the same text either way.
  std::string Picture(const std::string& key, const json& value) {
    const char* shape = R"(must be {"pixels": "...", "width": W, "height": H} or {"ppm": "file.ppm"})";
    if (!value.is_object()) Fail(key, shape);
    if (value.contains("ppm")) {
      // "ppm" must be the only key, so a mixed object is rejected rather than partly ignored.
      if (value.size() != 1) Fail(key, shape);
      Image image;
      try {
        image = ReadPpm(ExistingFile(key + ".ppm", value["ppm"]));
      } catch (const FormatError& ex) {
        Fail(key + ".ppm", ex.what());
      }
      return PixelString(image.rgb) + "," + std::to_string(image.width) + "," + std::to_string(image.height);
    }
    if (value.size() != 3 || !value.contains("pixels") || !value.contains("width") || !value.contains("height"))
      Fail(key, shape);
    if (!value["pixels"].is_string()) Fail(key + ".pixels", "must be a string");
    const std::string pixels = value["pixels"];
    // The three parts are joined with commas, so a comma in the pixels would shift width and
    // height.
    if (pixels.find(',') != std::string::npos) Fail(key + ".pixels", "cannot hold \",\"");
    return pixels + "," + Number(key + ".width", value["width"]) + "," + Number(key + ".height", value["height"]);
  }

  // dump keeps the JSON spelling: 3 gives "3" and 2.5 gives "2.5".
  static std::string Number(const std::string& key, const json& value) {
    if (!value.is_number()) Fail(key, "must be a number");
    return value.dump();
  }

  static std::string Text(const std::string& key, const json& value) {
    if (!value.is_string()) Fail(key, "must be a string");
    return value.get<std::string>();
  }

  static std::string LongText(const std::string& key, const json& value) {
    if (value.is_object()) {
      if (value.size() != 1 || !value.contains("html") || !value["html"].is_string())
        Fail(key, R"(must be a string or {"html": "..."})");
      try {
        // An {"html": ...} object is converted by HtmlForm; its FormatError is rethrown under this
        // key.
        return HtmlForm(value["html"].get<std::string>());
      } catch (const FormatError& ex) {
        Fail(key, ex.what());
      }
    }
    if (!value.is_string()) Fail(key, R"(must be a string or {"html": "..."})");
    // A "|" already in the text stands for a line break as well.
    const std::string text = value;
    std::string out;
    // A CRLF pair counts as one break: "a\r\nb" gives "a|b", while a lone "\r" is kept.
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
      out += text[i] == '\n' ? '|' : text[i];
    }
    return out;
  }

  // ["Yes", "No"] gives "Yes|No"; an empty array gives an empty string.
  static std::string Labels(const std::string& key, const json& value) {
    if (!value.is_array()) Fail(key, "must be an array of strings");
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
      const std::string entryKey = key + "[" + std::to_string(i) + "]";
      const std::string entry = Text(entryKey, value[i]);
      if (entry.find('|') != std::string::npos) Fail(entryKey, "cannot hold \"|\", which separates the entries");
      out += (i ? "|" : "") + entry;
    }
    return out;
  }

  static std::vector<std::string> Texts(const std::string& key, const json& value) {
    if (!value.is_array()) Fail(key, "must be an array of strings");
    std::vector<std::string> out;
    for (size_t i = 0; i < value.size(); ++i) out.push_back(Text(key + "[" + std::to_string(i) + "]", value[i]));
    return out;
  }

  // Each key of the object is the destination name and each value a source path that must exist;
  // entries come out in the object's iteration order.
  std::vector<FileCopy> Copies(const std::string& key, const json& value) {
    if (!value.is_object()) Fail(key, R"(must be {"name": "source path", ...})");
    std::vector<FileCopy> out;
    for (const auto& [name, source] : value.items()) {
      const std::string entryKey = key + "." + name;
      fs::path rel = name;
      bool climbs = false;
      // Checks every component, so "a/../b" is rejected even though it would normalise inside the
      // folder.
      for (const auto& part : rel) climbs = climbs || part == "..";
      // has_filename is false for a name ending in "/", such as "dir/".
      if (name.empty() || rel.is_absolute() || climbs || !rel.has_filename())
        Fail(entryKey, "the name must be a relative path that stays inside its folder");
      // The stored name is normalised, so "a/./b" becomes "a/b" and the reserved-name checks in
      // ReadDescription compare normalised names.
      out.push_back({rel.lexically_normal().string(), ExistingItem(entryKey, source)});
    }
    return out;
  }

 private:
  fs::path base_;
};

std::string FormatField(Reader& reader, const FieldSpec& spec, const std::string& key, const json& value) {
  switch (spec.kind) {
    case Kind::kText:
      return Reader::Text(key, value);
    case Kind::kFlag:
      if (!value.is_boolean()) Fail(key, "must be true or false");
      // Flags are written as "1" or "0".
      return value.get<bool>() ? "1" : "0";
    case Kind::kNumber:
      return Reader::Number(key, value);
    case Kind::kPicture:
      return reader.Picture(key, value);
    case Kind::kLongText:
      return Reader::LongText(key, value);
    case Kind::kLabels:
      return Reader::Labels(key, value);
  }
  return {};
}

// Answers the text in Mac Roman; a FormatError is rethrown as a DescriptionError under this key.
std::string MacRoman(const std::string& key, const std::string& text) {
  try {
    return ToMacRoman(text);
  } catch (const FormatError& ex) {
    Fail(key, ex.what());
  }
}

// Both an unreadable file and invalid JSON become DescriptionErrors; the parser's message is kept
// in the second.
json Load(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw DescriptionError("cannot read the description");
  try {
    return json::parse(in);
  } catch (const json::exception& ex) {
    throw DescriptionError(std::string("not valid JSON: ") + ex.what());
  }
}

}  // namespace

Plan ReadDescription(const fs::path& path, const fs::path& defaultExecutable) {
  const json root = Load(path);
  if (!root.is_object()) throw DescriptionError("the description must be a JSON object");
  // rfind starting at position 0 tests only the prefix, so "_note" is accepted and "note" fails as
  // unknown.
  for (const auto& [key, value] : root.items())
    if (!kTopLevelKeys.count(key) && key.rfind('_', 0) != 0) Fail(key, "unknown key");

  Reader reader(path);
  Plan plan;

  if (!root.contains("name")) Fail("name", "missing");
  plan.name = Reader::Text("name", root["name"]);
  // Rules out names that would not give a single entry in outDir, such as "." or "a/b".
  if (plan.name.empty() || plan.name == "." || plan.name == ".." || plan.name.find('/') != std::string::npos)
    Fail("name", "must be a bundle name without \"/\"");

  if (root.contains("executable")) {
    plan.executable = reader.ExistingFile("executable", root["executable"]);
  } else {
    // The default executable must exist too; the message says how to get one.
    plan.executable = defaultExecutable;
    if (!fs::is_regular_file(plan.executable))
      Fail("executable", "missing file " + plan.executable.string() + " (build the installer, or name the stub)");
  }

  std::set<std::string> omitted;
  if (root.contains("omit")) {
    for (const auto& name : Reader::Texts("omit", root["omit"])) {
      // Only the two configuration files can be omitted; repeating a name is harmless, the set
      // keeps it once.
      if (name != "Data" && name != "TextData") Fail("omit", "names \"Data\" or \"TextData\" only");
      omitted.insert(name);
    }
  }
  // Which source gives each file; a field whose file comes from elsewhere is a mistake.
  std::string dataSource = omitted.count("Data") ? "omit" : "";
  if (root.contains("data_raw")) {
    // Each source claims the file in turn; data_bytes after data_raw fails with ""Data" is already
    // given by data_raw".
    if (!dataSource.empty()) Fail("data_raw", "\"Data\" is already given by " + dataSource);
    dataSource = "data_raw";
    std::vector<std::string> fields = Reader::Texts("data_raw", root["data_raw"]);
    // Raw Data fields are converted to Mac Roman here, with each entry's index in the error key;
    // raw TextData fields at textdata_raw are not converted.
    for (size_t i = 0; i < fields.size(); ++i) fields[i] = MacRoman("data_raw[" + std::to_string(i) + "]", fields[i]);
    plan.dataFields = fields;
  }
  if (root.contains("data_bytes")) {
    if (!dataSource.empty()) Fail("data_bytes", "\"Data\" is already given by " + dataSource);
    dataSource = "data_bytes";
    plan.dataFile = reader.ExistingFile("data_bytes", root["data_bytes"]);
  }
  std::string textSource = omitted.count("TextData") ? "omit" : "";
  if (root.contains("textdata_raw")) {
    if (!textSource.empty()) Fail("textdata_raw", "\"TextData\" is already given by " + textSource);
    textSource = "textdata_raw";
    plan.textFields = Reader::Texts("textdata_raw", root["textdata_raw"]);
  }

  // Fixed-length vectors: a field the description leaves out stays an empty string at its
  // position.
  std::vector<std::string> dataFields(kDataFieldCount), textFields(kTextDataFieldCount);
  bool encryptionLenGiven = false;
  if (root.contains("fields")) {
    const json& fields = root["fields"];
    if (!fields.is_object()) Fail("fields", "must be an object keyed by field names");
    for (const auto& [name, value] : fields.items()) {
      const std::string key = "fields." + name;
      const FieldSpec* spec = FindField(name);
      if (!spec) {
        const std::string picture = PictureFor(name);
        if (!picture.empty()) Fail(key, "give the picture as " + picture + R"( {"pixels", "width", "height"} or {"ppm"})");
        Fail(key, "unknown field name");
      }
      const bool toData = spec->target == Target::kData;
      const std::string& source = toData ? dataSource : textSource;
      // A field whose file is omitted or supplied raw is a mistake rather than something silently
      // dropped.
      if (!source.empty()) Fail(key, std::string(toData ? "\"Data\"" : "\"TextData\"") + " is given by " + source);
      std::string text = FormatField(reader, *spec, key, value);
      const char* separator = toData ? kDataSeparator : kTextDataSeparator;
      // Checked after formatting, so the separator is caught whichever form the value came in.
      if (text.find(separator) != std::string::npos) Fail(key, std::string("cannot hold \"") + separator + "\"");
      if (toData) {
        dataFields[spec->number - 1] = MacRoman(key, text);
        // Remembers whether the field at kEncryptionLenField was given explicitly, which decides
        // whether the payload length fills it.
        encryptionLenGiven = encryptionLenGiven || static_cast<size_t>(spec->number) == kEncryptionLenField;
      } else {
        textFields[spec->number - 1] = text;
      }
    }
  }
  // Data is built from fields only when nothing else claimed it; with "omit" neither dataFields
  // nor dataFile is set, so no Data file is written.
  if (dataSource.empty()) {
    plan.dataFields = dataFields;
    plan.encryptionLenFromPayload = !encryptionLenGiven;
  }
  if (textSource.empty()) plan.textFields = textFields;

  const bool folderPayload = root.contains("payload"), zipPayload = root.contains("payload_zip");
  if (folderPayload && zipPayload) Fail("payload_zip", "give either payload or payload_zip");
  if (folderPayload) {
    plan.payload = Plan::Payload::kFolder;
    plan.payloadSource = reader.ExistingFolder("payload", root["payload"]);
  } else if (zipPayload) {
    plan.payload = Plan::Payload::kZip;
    plan.payloadSource = reader.ExistingFile("payload_zip", root["payload_zip"]);
  }
  if (root.contains("pieces")) {
    const json& pieces = root["pieces"];
    // The range is checked on the 64-bit value before narrowing, so get<int> below cannot
    // overflow.
    if (!pieces.is_number_integer() || pieces.get<int64_t>() < 2 || pieces.get<int64_t>() > 9999)
      Fail("pieces", "must be a whole number from 2 to 9999");
    // The payload is read before this point, so the check sees the final payload choice.
    if (plan.payload == Plan::Payload::kNone) Fail("pieces", "needs payload or payload_zip");
    plan.pieces = pieces.get<int>();
  }

  if (root.contains("resources")) plan.resources = reader.Copies("resources", root["resources"]);
  // Compares normalised names, so "./Data" is also rejected as one of the tool's own files.
  for (const auto& copy : plan.resources)
    if (kOwnResources.count(copy.name)) Fail("resources." + copy.name, "the tool writes this file itself");
  if (root.contains("beside")) plan.beside = reader.Copies("beside", root["beside"]);
  for (const auto& copy : plan.beside) {
    // Names starting "Data#" are reserved only when the payload is split; the bundle's own name
    // always is.
    const bool piece = copy.name.rfind("Data#", 0) == 0 && plan.pieces > 0;
    if (copy.name == plan.name + ".app" || piece) Fail("beside." + copy.name, "the tool writes this item itself");
  }
  return plan;
}

}  // namespace mkbundle
