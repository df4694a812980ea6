// The data scramble: byte i moves by a fixed offset, one for even and one for odd positions.
#include <algorithm>
#include <chrono>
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

// Between two blocks of a large file: cooperative work gets its turn as in every long loop, and
// window events (the Quit menu item, a close request) a few times a second, so that a quit request
// is seen while the file passes rather than once it has.
void LetEventsIn() {
  using Clock = std::chrono::steady_clock;
  static constexpr auto kInterval = fw::kYieldSlice;
  static Clock::time_point last{};
  const Clock::time_point now = Clock::now();
  if (now - last >= kInterval) {
    fw::DoEvents(0);
    last = now;
  }
  support_internal::Yield();
}

}  // namespace

std::string Encrypt(const std::string& s) {
  return Transformed(s, kScrambleEvenOffset, kScrambleOddOffset);
}

void DecryptStr(std::string& s) {
  s = Transformed(std::move(s), kRestoreEven, kRestoreOdd);
}

ScrambledFileWriter::ScrambledFileWriter(const std::string& destinationPath, bool restore)
    : destinationPath_(destinationPath),
      evenAdd_(restore ? kRestoreEven : kScrambleEvenOffset),
      oddAdd_(restore ? kRestoreOdd : kScrambleOddOffset) {
  fw::Random random;
  fw::FolderItemPtr partial =
      GlobalsZu::MyGetFolderItem(ExtractFilePath(destinationPath) + "." + ExtractFileName(destinationPath) +
                                 kPartialFileMark + std::to_string(random.InRange(0, 999999999)));
  // A new file of its own: whatever may lie at that name already is neither written through nor
  // removed afterwards.
  out_ = partial ? partial->CreateNewFile() : nullptr;
  if (!out_) return;
  partial_ = std::move(partial);
  buffer_.resize(kScrambleBufferBytes);
}

ScrambledFileWriter::~ScrambledFileWriter() {
  if (out_) out_->Close();
  try {
    if (partial_ && partial_->Exists()) partial_->Delete();
  } catch (...) {
    // Already unwinding or done: a leftover partial file is all that is lost.
  }
}

bool ScrambledFileWriter::Append(const fw::FolderItemPtr& source) {
  fw::BinaryStreamPtr in = out_ && source ? source->OpenRegularFile() : nullptr;
  int64_t length = -1, done = 0;
  if (in) {
    length = in->Length();
    while (done < length) {
      const int64_t want = std::min<int64_t>(int64_t(buffer_.size()), length - done);
      const int64_t got = in->ReadInto(buffer_.data(), want);
      if (got <= 0) break;
      AddAlternating(buffer_.data(), size_t(got), written_, evenAdd_, oddAdd_);
      if (!out_->WriteBytes(buffer_.data(), got)) break;
      written_ += uint64_t(got);
      done += got;
      LetEventsIn();
      if (fw::QuitRequested()) break;
    }
    in->Close();
  }
  if (done == length) return true;
  // A short source, a full disc or a stop: what was written cannot become the file.
  if (out_) out_->Close();
  out_.reset();
  return false;
}

bool ScrambledFileWriter::Commit() {
  if (!out_) return false;
  const bool flushed = out_->Flush();
  out_->Close();
  out_.reset();
  fw::FolderItemPtr target = GlobalsZu::MyGetFolderItem(destinationPath_);
  if (!flushed || !target) return false;
  partial_->MoveFileTo(*target);
  if (partial_->LastErrorCode() != 0 && target->Exists()) {
    // A move that does not replace: make room, then move.
    target->Delete();
    partial_->MoveFileTo(*target);
  }
  // Should the move still fail, the new content stays beside the destination's place rather than
  // being lost.
  const bool moved = partial_->LastErrorCode() == 0;
  if (moved || !target->Exists()) partial_.reset();
  return moved;
}

namespace {

// Writes the source, every byte moved by the alternating pair, to the destination path. Like the
// file it replaces, the new one keeps none of the old one's permissions, dates or attributes.
bool TransformInto(const fw::FolderItemPtr& source, const std::string& destinationPath, bool restore) {
  if (!source) return false;
  ScrambledFileWriter writer(destinationPath, restore);
  return writer.Append(source) && writer.Commit();
}

}  // namespace

void EncryptDecryptFileEnd(const std::string& path, bool encrypt) {
  TransformInto(GlobalsZu::MyGetFolderItem(path), path, !encrypt);
}

bool RestoreFileInPlace(const std::string& path) {
  return TransformInto(GlobalsZu::MyGetFolderItem(path), path, true);
}

bool CopyFileRestored(const std::string& scrambledPath, const std::string& destinationPath) {
  // A missing source or a folder opens as no file.
  return TransformInto(GlobalsZu::MyGetFolderItem(scrambledPath), destinationPath, true);
}

}  // namespace ViewConst
