// The support library's module of free functions: path text, files and folders, text and hex
// codecs, pixel pictures, the data scramble, message-window sizing and modal showing, the yes/no
// question and the application's location.
//
// Texts are std::string holding UTF-8, unless a function says it works on raw bytes. Positions are
// 1-based byte positions (0 = not found); the default search and comparison ignore the case of
// ASCII letters.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/platform/FolderItem.h"
#include "support/platform/Picture.h"
#include "support/platform/Runtime.h"

namespace fw {
class Window;
class HeldFolder;
}
class MessageModal;

namespace ViewConst {

// ------------------------------------------------------------- module globals
extern bool gDebugConsole;                 // switches the trace file on; nothing sets it
extern std::string gDebugStr;              // the most recent trace text
extern std::string gLineBreak;             // a line feed once the application has opened
extern std::unique_ptr<fw::Random> gRandom;  // made when the application opens
extern bool gIgnoreTranslocationError;     // True: the quarantine repair is never offered
extern bool gPresentTopLeft;               // nothing sets it
extern std::string VorskRuntimeFolderPath;  // folder of the help viewer and its files

// ------------------------------------------------------------- path text
std::string GetPathSeparator();
std::string ExtractFilePath(const std::string& path);
std::string ExtractFileName(const std::string& path);
std::string ExtractFileExt(const std::string& path);
std::string ChangeFileExt(const std::string& path, const std::string& ext);
std::string MyExtractFilePath(const std::string& path);
void DropTrailingPathSeparator(std::string& path);
std::string DirectoryPathExtract(const std::string& path, int n);
std::string MyAbsolutePath(const fw::FolderItemPtr& item);
std::string CocoaToCarbonPath(const std::string& path);
// The same with the start-up volume's name given.
std::string CocoaToCarbonPath(const std::string& path, const std::string& bootVolume);
// The name of the start-up volume (the system volume's root folder).
std::string StartupVolumeName();
void DebugConsole(const std::string& text);

// ------------------------------------------------------------- files and folders
bool DirectoryExists(const std::string& path);
bool FileExists(const std::string& path);
void DeleteFile(const std::string& path);
bool RenameFile(const std::string& fromPath, const std::string& toPath);
void ForceDirectories(const std::string& path, bool showErrors);
void DeleteFolderOrApp(const std::string& path);
bool CopyFolder(const std::string& srcPath, const std::string& dstPath);
// Fills one folder held open from another, as CopyFolder does: the entries are merged in, and a link
// in the destination is never written through (the entry that would have gone through it fails).
// A copy that meets, among the folders it copies, one it writes into (whatever way led there: a
// mount of a folder inside the source) lies inside its own source: it stops there and fails, with
// `intoItself` set when given.
bool CopyFolderEntries(const fw::HeldFolder& from, fw::HeldFolder& into, bool* intoItself = nullptr);
bool CopyFile(const std::string& srcPath, const std::string& dstPath);
bool CopyFileB(const std::string& srcPath, const std::string& dstPath);
void AllUsersFullAccess(const std::string& path);
void AllUsersFullAccessOnMac(const fw::FolderItemPtr& item);
void SetInvisible(const std::string& path);
bool ZipFileToFolder(const std::string& zipPath, const std::string& folderPath, bool deleteFirst);
fw::FolderItemPtr GetApplicationFolder();
void Sleep(int seconds);

// ------------------------------------------------------------- strings and hex
int Pos(const std::string& find, const std::string& source);
int PosAfter(const std::string& find, const std::string& source, int start, bool inBytes = false);
int FindField(const std::string& list, const std::string& delimiter, const std::string& key);
// Field n (from 1) of a text split at sep; empty when the text has fewer fields.
std::string NthField(const std::string& text, const std::string& sep, int n);
// The fields of a text split at sep, first to last; none for an empty text.
std::vector<std::string> Split(const std::string& text, const std::string& sep);
bool NonCaseMatch(const std::string& a, const std::string& b);
bool StrSame(const std::string& a, const std::string& b);
// The text as MacRoman with every ch1 replaced by ch2, cut at its first zero byte, and given back
// as UTF-8: characters MacRoman cannot hold are lost.
std::string ReplaceCh1WithCh2(const std::string& s, const std::string& ch1, const std::string& ch2);
std::string LineEndingEncoding(const std::string& s);
std::string FillString(const std::string& ch, int count);  // raw bytes
// Decodes count hex pairs of `hex` into `bytes` (resized to at least count).
void MemoryBlockHexToByte(const std::string& hex, std::string& bytes, int count);
std::string UnicodeFromHex(const std::string& s, bool isHex);
void MemoryBlockByteSwitchPPC(std::string& buffer, int count);
// Encoding conversions behind the functions above.
std::string ToMacRoman(const std::string& utf8);      // unmappable characters are dropped
std::string FromMacRoman(const std::string& bytes);   // every byte maps
// Length in characters (UTF-8 code points), as the framework's Len counts them.
int Len(const std::string& s);

// ------------------------------------------------------------- pixel pictures
// The longest text an expansion may give; a longer one is refused (std::length_error).
inline constexpr int64_t kPixelStringMaxLength = 50'000'000;
// Expands every run c[n] in place; throws on malformed runs or beyond the bound.
void PixelStringExpand(std::string& s);
// The picture, or nullptr for an empty pixel string; on any failure message 39 and nullptr.
fw::PicturePtr PixelStringToPicture(int64_t width, int64_t height, const std::string& pixels);

// ------------------------------------------------------------- data scramble (raw bytes)
// Byte i of the scrambled form is (plain byte i + offset) mod 256: the even offset for even i, the
// odd one for odd i, restarting at 0 for every text or file. The installer generator uses the same.
inline constexpr uint8_t kScrambleEvenOffset = 0x6D;
inline constexpr uint8_t kScrambleOddOffset = 0xB3;
// A file is streamed through a buffer of this size, whatever its own size.
inline constexpr size_t kScrambleBufferBytes = size_t(128) << 10;
std::string Encrypt(const std::string& s);
void DecryptStr(std::string& s);
void EncryptDecryptFileEnd(const std::string& path, bool encrypt);
// The same restoring a whole file in place, answering whether the restored file took its place.
bool RestoreFileInPlace(const std::string& path);
// Copies a scrambled file to the destination, restoring it in the same pass; the destination is
// replaced only by a complete copy. False when the source is missing, unreadable or no regular file,
// the copy could not be written whole (a full disc) or the application is to quit: nothing of it is
// then left behind.
bool CopyFileRestored(const std::string& scrambledPath, const std::string& destinationPath);
// A file written restored from (or, restore false, into) the scrambled form, from one or more
// sources in turn that make one scrambled whole (the pieces of a split setup). It is written
// through a hidden file beside the destination, which takes the destination's name in Commit: a
// failure or a stop before that leaves no half file under the name, and the destination, if any,
// as it was; what was not committed goes with the object. The bytes pass in blocks of
// kScrambleBufferBytes, with cooperative work and window events let in between them, and a quit
// request ends the write within a block.
class ScrambledFileWriter {
 public:
  explicit ScrambledFileWriter(const std::string& destinationPath, bool restore = true);
  ~ScrambledFileWriter();
  ScrambledFileWriter(const ScrambledFileWriter&) = delete;
  ScrambledFileWriter& operator=(const ScrambledFileWriter&) = delete;
  // False when the hidden file could not be made.
  bool Ready() const { return out_ != nullptr; }
  // Appends the whole of the source: a regular file or a link to one. False when it is anything
  // else or missing, cannot be read to its end, the write fails, or the application is to quit;
  // the writer then takes nothing more.
  bool Append(const fw::FolderItemPtr& source);
  // Gives the destination the content written so far; false when that fails.
  bool Commit();

 private:
  std::string destinationPath_;
  uint8_t evenAdd_, oddAdd_;
  fw::FolderItemPtr partial_;
  fw::BinaryStreamPtr out_;
  uint64_t written_ = 0;
  std::vector<char> buffer_;
};

// ------------------------------------------------------------- message window
void MessageModalStartSize(MessageModal& window, const std::string& text);
void MessageModalEndSize(MessageModal& window, const std::string& text);
void ModalScriptShow(fw::Window& window);
void DoShowModal(fw::Window& window);
// Asks message n (999: gErrorString) in a new message window; True for "Yes".
bool YesNoDialog(int64_t n);

// ------------------------------------------------------------- application location
std::string GetApplicationPath();
// The folder that holds the bundle of an executable at this path, ending with "/": the text before
// the last "/Contents", up to its last "/". Without "/Contents", the executable's own folder.
std::string ApplicationPathOf(const std::string& executablePath);

}  // namespace ViewConst
