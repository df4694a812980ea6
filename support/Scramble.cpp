// The data scramble: byte i moves by a fixed offset, one for even and one for odd positions.
#include <algorithm>
#include <vector>

#include "support/GlobalsZu.h"
#include "support/SupportInternal.h"
#include "support/ViewConst.h"

namespace ViewConst {

namespace {

using support_internal::AddAlternating;

constexpr uint8_t kRestoreEven = uint8_t(256 - kScrambleEvenOffset);
constexpr uint8_t kRestoreOdd = uint8_t(256 - kScrambleOddOffset);
// Hidden files "." + name + this mark + a number are the unfinished copies of the transforms below,
// beside their destination.
constexpr const char* kPartialFileMark = ".tarvstub-";

// Transforms a whole text chunk by chunk, handing the processor to cooperative work in between.
std::string Transformed(std::string s, uint8_t evenAdd, uint8_t oddAdd) {
  constexpr size_t kChunk = support_internal::ChunkYield::kChunk;
  for (size_t at = 0; at < s.size(); at += kChunk) {
    AddAlternating(s.data() + at, std::min(kChunk, s.size() - at), at, evenAdd, oddAdd);
    support_internal::Yield();
  }
  return s;
}

// Removes a half-written file unless the work it belongs to went through.
class PartialFile {
 public:
  explicit PartialFile(fw::FolderItemPtr item) : item_(std::move(item)) {}
  ~PartialFile() {
    try {
      if (item_ && item_->Exists()) item_->Delete();
    } catch (...) {
      // Already unwinding or done: a leftover partial file is all that is lost.
    }
  }
  void Keep() { item_.reset(); }
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;

 private:
  fw::FolderItemPtr item_;
};

}  // namespace

std::string Encrypt(const std::string& s) {
  return Transformed(s, kScrambleEvenOffset, kScrambleOddOffset);
}

void DecryptStr(std::string& s) {
  s = Transformed(std::move(s), kRestoreEven, kRestoreOdd);
}

namespace {

// Writes the source, every byte moved by the alternating pair, to the destination path: through a
// hidden file beside the destination that takes the destination's name only once it is complete, so
// that a failure on the way (a short read, a full disc) or a stop leaves no half file under that name
// and the destination, if any, as it was. One buffer serves the whole file, and the loop hands the
// processor to cooperative work by real time, whatever the application's clock says. Like the file it
// replaces, the new one keeps none of the old one's permissions, dates or attributes.
bool TransformInto(const fw::FolderItemPtr& source, const std::string& destinationPath, uint8_t evenAdd,
                   uint8_t oddAdd) {
  if (!source) return false;
  fw::BinaryStreamPtr in = source->OpenAsBinaryFile(false);
  if (!in) return false;
  fw::Random random;
  fw::FolderItemPtr partial =
      GlobalsZu::MyGetFolderItem(ExtractFilePath(destinationPath) + "." + ExtractFileName(destinationPath) +
                                 kPartialFileMark + std::to_string(random.InRange(0, 999999999)));
  if (!partial) return false;
  PartialFile cleanup(partial);
  fw::BinaryStreamPtr out = partial->CreateBinaryFile("");
  if (!out) {
    in->Close();
    return false;
  }

  const int64_t length = in->Length();
  std::vector<char> buffer(kScrambleBufferBytes);
  int64_t done = 0;
  bool ok = true;
  while (ok && done < length) {
    const int64_t want = std::min<int64_t>(int64_t(buffer.size()), length - done);
    const int64_t got = in->ReadInto(buffer.data(), want);
    if (got <= 0) break;
    AddAlternating(buffer.data(), size_t(got), uint64_t(done), evenAdd, oddAdd);
    ok = out->WriteBytes(buffer.data(), got);
    done += got;
    support_internal::Yield();
  }
  ok = ok && done == length && out->Flush();
  out->Close();
  in->Close();
  if (!ok) return false;

  fw::FolderItemPtr target = GlobalsZu::MyGetFolderItem(destinationPath);
  if (!target) return false;
  partial->MoveFileTo(*target);
  if (partial->LastErrorCode() != 0 && target->Exists()) {
    // A move that does not replace: make room, then move.
    target->Delete();
    partial->MoveFileTo(*target);
  }
  // Should the move still fail, the new content stays beside the destination's place rather than
  // being lost.
  if (partial->LastErrorCode() == 0 || !target->Exists()) cleanup.Keep();
  return partial->LastErrorCode() == 0;
}

}  // namespace

void EncryptDecryptFileEnd(const std::string& path, bool encrypt) {
  const uint8_t evenAdd = encrypt ? kScrambleEvenOffset : kRestoreEven;
  const uint8_t oddAdd = encrypt ? kScrambleOddOffset : kRestoreOdd;
  TransformInto(GlobalsZu::MyGetFolderItem(path), path, evenAdd, oddAdd);
}

bool RestoreFileInPlace(const std::string& path) {
  return TransformInto(GlobalsZu::MyGetFolderItem(path), path, kRestoreEven, kRestoreOdd);
}

bool CopyFileRestored(const std::string& scrambledPath, const std::string& destinationPath) {
  // A missing source or a folder opens as no file.
  return TransformInto(GlobalsZu::MyGetFolderItem(scrambledPath), destinationPath, kRestoreEven, kRestoreOdd);
}

}  // namespace ViewConst
