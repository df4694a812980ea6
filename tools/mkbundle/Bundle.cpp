/*
 * Builds an installer bundle on disk from a Plan: the executable under Contents/MacOS, an
 * Info.plist, an optional window module, the configuration files Data and TextData, copied
 * resources, items beside the bundle, and an optional payload. The payload is zipped from a
 * folder, or read from a ready zip, through a sink into ScrambledFile, which passes it through
 * ViewConst::Encrypt in even-aligned blocks. A split payload is then cut into pieces by
 * WritePieces. Paths created outside existing trees are registered with a Rollback before they are
 * filled, so any exception leaves its destructor to remove them; Commit at the very end keeps
 * them.
 */
#include "tools/mkbundle/Bundle.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/ViewConst.h"
#include "tools/ditto/Zip.h"
#include "tools/mkbundle/Formats.h"

namespace fs = std::filesystem;

namespace mkbundle {
namespace {

// Each copy and each scramble threshold works in blocks of this many bytes (64 KiB).
constexpr size_t kBlock = 64 * 1024;

// Owns a stdio stream for one path. A failed open, write, read or close throws a runtime_error
// naming the path and errno's text; the destructor closes only a stream that Close has not already
// taken.
class File {
 public:
  File(const fs::path& path, const char* mode) : path_(path), f_(std::fopen(path.c_str(), mode)) {
    if (!f_) Fail();
  }
  ~File() {
    if (f_) std::fclose(f_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  void Write(const char* data, size_t size) {
    if (std::fwrite(data, 1, size, f_) != size) Fail();
  }
  // Returns fewer bytes than asked only at end of file, because a short count with the error flag
  // set throws; a zero return therefore means the end.
  size_t Read(char* data, size_t size) {
    size_t n = std::fread(data, 1, size, f_);
    if (n < size && std::ferror(f_)) Fail();
    return n;
  }
  // f_ is cleared before fclose so the destructor never closes the stream a second time, even when
  // fclose fails and throws.
  void Close() {
    FILE* f = f_;
    f_ = nullptr;
    if (std::fclose(f) != 0) Fail();
  }

 private:
  [[noreturn]] void Fail() { throw std::runtime_error(path_.string() + ": " + std::strerror(errno)); }
  fs::path path_;
  FILE* f_;
};

// Close is called explicitly so that a failing final flush surfaces as an exception instead of
// being lost in the destructor.
void WriteWhole(const fs::path& path, const std::string& bytes) {
  File f(path, "wb");
  f.Write(bytes.data(), bytes.size());
  f.Close();
}

// The separator goes only between fields: {"a", "b", ""} with "|" gives "a|b|", and an empty
// vector gives an empty string.
std::string Join(const std::vector<std::string>& fields, const std::string& separator) {
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) out += (i ? separator : "") + fields[i];
  return out;
}

// Escapes the four characters that would break a plist string element; every other byte passes
// through unchanged.
std::string XmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Minimal application property list: only the executable and bundle name vary, and both are
// escaped; the package type and dictionary version are fixed.
std::string InfoPlist(const std::string& name, const std::string& executable) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">\n<dict>\n"
         "  <key>CFBundleExecutable</key>\n  <string>" + XmlEscape(executable) + "</string>\n"
         "  <key>CFBundleName</key>\n  <string>" + XmlEscape(name) + "</string>\n"
         "  <key>CFBundlePackageType</key>\n  <string>APPL</string>\n"
         "  <key>CFBundleInfoDictionaryVersion</key>\n  <string>6.0</string>\n"
         "</dict>\n</plist>\n";
}

// Removes what a failed run has written.
class Rollback {
 public:
  void Add(const fs::path& path) { paths_.push_back(path); }
  // Forgets every registered path so the destructor removes nothing; called only once the whole
  // bundle is written.
  void Commit() { paths_.clear(); }
  // Errors go into ec and are ignored, so cleanup never throws from a destructor and one failed
  // removal does not stop the rest.
  ~Rollback() {
    std::error_code ec;
    for (const auto& p : paths_) fs::remove_all(p, ec);
  }

 private:
  std::vector<fs::path> paths_;
};

// A stream scrambled on its way into a file, with the support library's Encrypt. Encrypt starts
// every text at an even position, so the stream reaches it in pieces that begin at even offsets;
// memory stays bounded whatever the stream's length.
class ScrambledFile {
 public:
  explicit ScrambledFile(const fs::path& path) : file_(path, "wb") {}
  void Write(const char* data, size_t size) {
    pending_.append(data, size);
    // Flushes only an even count: with 65537 bytes pending, 65536 are scrambled and 1 byte waits,
    // so the next piece again starts at an even offset of the stream.
    if (pending_.size() >= kBlock) Flush(pending_.size() & ~size_t(1));
  }
  // Answers the length written.
  uint64_t Close() {
    // The final piece may be odd in length; no later piece follows, so no alignment depends on it.
    Flush(pending_.size());
    file_.Close();
    return written_;
  }

 private:
  void Flush(size_t n) {
    const std::string out = ViewConst::Encrypt(pending_.substr(0, n));
    file_.Write(out.data(), out.size());
    pending_.erase(0, n);
    // Counts the plain bytes taken from pending_, which is the length Close reports.
    written_ += n;
  }
  File file_;
  std::string pending_;
  uint64_t written_ = 0;
};

// The payload zip, scrambled on its way to `out`; answers its length.
uint64_t WritePayload(const Plan& plan, const fs::path& out) {
  ScrambledFile file(out);
  auto sink = [&](const char* data, size_t size) { file.Write(data, size); };
  // Passing `out` as the skip path keeps the partly written payload out of the archive when it
  // lies inside the source folder.
  if (plan.payload == Plan::Payload::kFolder) {
    // The installer expects the installation folder itself at the archive's top level.
    tarvzip::Create(plan.payloadSource, true, sink, out);
  } else {
    // A ready zip is streamed unchanged into the scrambler block by block; a zero from Read ends
    // the loop.
    File in(plan.payloadSource, "rb");
    std::vector<char> chunk(kBlock);
    while (size_t n = in.Read(chunk.data(), chunk.size())) sink(chunk.data(), n);
  }
  return file.Close();
}

// Copies exactly `size` bytes from the current position of `in`, which advances, so consecutive
// calls read consecutive ranges through one open file. A short read throws.
void CopyRange(File& in, const fs::path& to, uint64_t size) {
  File out(to, "wb");
  std::vector<char> chunk(kBlock);
  while (size > 0) {
    // want never exceeds one block, so the cast to size_t loses nothing.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(size, chunk.size()));
    const size_t n = in.Read(chunk.data(), want);
    if (n != want) throw std::runtime_error(to.string() + ": the payload ended early");
    out.Write(chunk.data(), n);
    size -= n;
  }
  out.Close();
}

// Splits the scrambled payload into "Data#1" (in Resources), "Data#2" ... and "Data#End" (in
// outDir), of nearly equal sizes.
void WritePieces(const fs::path& payload, int pieces, const fs::path& resources, const fs::path& outDir,
                 Rollback& rollback) {
  // Pieces of an earlier, longer split would be joined after the new ones.
  static const std::regex kPieceName("Data#([0-9]+|End)");
  // regex_match needs the whole file name to match, so "Data#12" and "Data#End" are removed while
  // "Data#1.bak" stays.
  for (const auto& entry : fs::directory_iterator(outDir))
    if (std::regex_match(entry.path().filename().string(), kPieceName)) fs::remove_all(entry.path());

  const uint64_t total = fs::file_size(payload);
  File in(payload, "rb");
  for (int k = 1; k <= pieces; ++k) {
    // Integer division spreads the remainder: total 10 with 3 pieces gives ranges 0–3, 3–6 and
    // 6–10. Each end equals the next begin, so the ranges cover the file without gaps or overlap.
    const uint64_t begin = total * (k - 1) / pieces, end = total * k / pieces;
    // With 3 pieces the names are Data#1 (inside the bundle), Data#2 and Data#End; with 2, only
    // Data#1 and Data#End.
    fs::path to = k == 1 ? resources / "Data#1" : outDir / (k == pieces ? "Data#End" : "Data#" + std::to_string(k));
    // Data#1 lies inside the bundle, which the rollback already covers; only pieces in outDir are
    // registered.
    if (k > 1) rollback.Add(to);
    CopyRange(in, to, end - begin);
  }
}

// Replaces whatever is at `to` with a recursive copy of `from`, creating missing parents; symbolic
// links are copied as links, not followed.
void CopyItem(const fs::path& from, const fs::path& to) {
  fs::create_directories(to.parent_path());
  fs::remove_all(to);
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

}  // namespace

fs::path WriteBundle(const Plan& plan, const fs::path& outDir) {
  fs::create_directories(outDir);
  const fs::path bundle = outDir / (plan.name + ".app");
  const fs::path contents = bundle / "Contents", resources = contents / "Resources";
  Rollback rollback;
  // The earlier bundle is removed before the new one is registered, so a failed run leaves no
  // bundle rather than the old one.
  fs::remove_all(bundle);
  rollback.Add(bundle);
  fs::create_directories(contents / "MacOS");
  fs::create_directories(resources);

  const std::string executable = plan.executable.filename().string();
  fs::copy_file(plan.executable, contents / "MacOS" / executable);
  // Copies the source's permissions so the executable bit survives the copy.
  fs::permissions(contents / "MacOS" / executable, fs::status(plan.executable).permissions());
  WriteWhole(contents / "Info.plist", InfoPlist(plan.name, executable));
  // The stub loads its window module from the bundle when it has real windows; it goes along when
  // it lies beside the stub (as in the build's bin folder).
  const std::string moduleName = TARVSTUB_WX_MODULE;
  // When the module name is empty or no such file lies beside the executable, no PlugIns folder is
  // made.
  if (!moduleName.empty() && fs::is_regular_file(plan.executable.parent_path() / moduleName)) {
    fs::create_directories(contents / "PlugIns");
    fs::copy_file(plan.executable.parent_path() / moduleName, contents / "PlugIns" / moduleName);
  }

  std::string payloadLength;
  if (plan.payload != Plan::Payload::kNone) {
    // With pieces, the whole payload goes to a hidden name that is split and then removed;
    // otherwise it stays as Data2.
    const fs::path whole = resources / (plan.pieces ? ".Data2.partial" : "Data2");
    // Holds the plain payload length as decimal text; it stays empty when there is no payload.
    payloadLength = std::to_string(WritePayload(plan, whole));
    if (plan.pieces) {
      WritePieces(whole, plan.pieces, resources, outDir, rollback);
      fs::remove(whole);
    }
  }

  if (plan.dataFields) {
    std::vector<std::string> fields = *plan.dataFields;
    // Field numbers are 1-based, hence the -1; with no payload the field receives an empty string.
    if (plan.encryptionLenFromPayload) fields[kEncryptionLenField - 1] = payloadLength;
    WriteWhole(resources / "Data", ViewConst::Encrypt(Join(fields, kDataSeparator)));
  } else if (plan.dataFile) {
    fs::copy_file(*plan.dataFile, resources / "Data");
  }
  // TextData is joined as is and, unlike Data, not passed through Encrypt.
  if (plan.textFields) WriteWhole(resources / "TextData", Join(*plan.textFields, kTextDataSeparator));

  for (const auto& copy : plan.resources) CopyItem(copy.source, resources / copy.name);
  for (const auto& copy : plan.beside) {
    // Registered before the copy, so a copy that fails halfway is removed as well.
    rollback.Add(outDir / copy.name);
    CopyItem(copy.source, outDir / copy.name);
  }
  rollback.Commit();
  return bundle;
}

}  // namespace mkbundle
