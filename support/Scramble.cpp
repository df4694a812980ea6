// The data scramble: byte i moves by a fixed offset, one for even and one for odd positions.
#include <algorithm>

#include "support/GlobalsZu.h"
#include "support/SupportInternal.h"
#include "support/ViewConst.h"

namespace ViewConst {

namespace {

using support_internal::AddAlternating;

constexpr uint8_t kRestoreEven = uint8_t(256 - kScrambleEvenOffset);
constexpr uint8_t kRestoreOdd = uint8_t(256 - kScrambleOddOffset);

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

std::string Encrypt(const std::string& s) { return Transformed(s, kScrambleEvenOffset, kScrambleOddOffset); }

void DecryptStr(std::string& s) { s = Transformed(std::move(s), kRestoreEven, kRestoreOdd); }

void EncryptDecryptFileEnd(const std::string& path, bool encrypt) {
  fw::FolderItemPtr item = GlobalsZu::MyGetFolderItem(path);
  if (!item) return;
  fw::BinaryStreamPtr in = item->OpenAsBinaryFile(false);
  if (!in) return;

  // The new content goes to a file beside the original, which it replaces only once it is
  // complete: a failure on the way leaves the original as it was. Like the file it replaces, the new
  // file keeps none of the old one's permissions, dates or attributes.
  fw::Random random;
  fw::FolderItemPtr partial = GlobalsZu::MyGetFolderItem(ExtractFilePath(path) + "." + ExtractFileName(path) +
                                                         ".tarvstub-" + std::to_string(random.InRange(0, 999999999)));
  if (!partial) return;
  PartialFile cleanup(partial);
  fw::BinaryStreamPtr out = partial->CreateBinaryFile("");
  if (!out) {
    in->Close();
    return;
  }

  const uint8_t evenAdd = encrypt ? kScrambleEvenOffset : kRestoreEven;
  const uint8_t oddAdd = encrypt ? kScrambleOddOffset : kRestoreOdd;
  const int64_t length = in->Length();
  int64_t done = 0;
  bool ok = true;
  while (ok && done < length) {
    std::string chunk = in->Read(int64_t(std::min<uint64_t>(kScrambleBufferBytes, uint64_t(length - done))));
    if (chunk.empty()) break;
    AddAlternating(chunk.data(), chunk.size(), uint64_t(done), evenAdd, oddAdd);
    ok = out->Write(chunk);
    done += int64_t(chunk.size());
    support_internal::Yield();
  }
  ok = ok && done == length && out->Flush();
  out->Close();
  in->Close();
  if (!ok) return;

  fw::FolderItemPtr target = GlobalsZu::MyGetFolderItem(path);
  if (!target) return;
  partial->MoveFileTo(*target);
  if (partial->LastErrorCode() != 0 && target->Exists()) {
    // A move that does not replace: make room, then move.
    target->Delete();
    partial->MoveFileTo(*target);
  }
  // Should the move still fail, the restored content stays beside the original's place rather
  // than being lost.
  if (partial->LastErrorCode() == 0 || !target->Exists()) cleanup.Keep();
}

}  // namespace ViewConst
