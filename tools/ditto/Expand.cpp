// Zip expansion. libarchive only reads the archive; every item is made here, relative to folders held
// open (support/platform/HeldFolder.h), each level opened in the one above it without following a
// link, so that a folder of the destination swapped for a link while the expansion runs sends nothing
// where the link leads.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "support/platform/Environment.h"
#include "support/platform/HeldFolder.h"
#include "tools/ditto/Zip.h"
#include "tools/ditto/ZipShared.h"

namespace fs = std::filesystem;

namespace tarvzip {
namespace {

using shared::ArchiveError;
using shared::kBlock;
using shared::SystemError;

struct ArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
using ReadHandle = std::unique_ptr<archive, ArchiveFree>;

// The path's components, without empty ones and ".".
std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }
  return parts;
}

// Why a name cannot be placed inside the folder; empty when it can.
std::string NameRefusal(const std::string& name) {
  if (!name.empty() && name[0] == '/') return "absolute path";
  for (const auto& part : Components(name))
    if (part == "..") return "path leaves the folder";
  return {};
}

// A link stays inside when its target is relative and climbs, with leading ".." only, no higher
// than the link's own folder chain, which the expansion has made of real folders. A ".." after a
// name could climb out of a folder that is itself a link, so it is not accepted.
bool LinkStaysInside(const std::string& name, const std::string& target) {
  if (target.empty() || target[0] == '/') return false;
  const size_t depth = Components(name).size() - 1;
  size_t ups = 0;
  bool sawName = false;
  for (const auto& part : Components(target)) {
    if (part == "..") {
      if (sawName || ++ups > depth) return false;
    } else {
      sawName = true;
    }
  }
  return true;
}

std::string EntryRefusal(archive_entry* e, const std::string& name) {
  std::string why = NameRefusal(name);
  if (!why.empty()) return why;
  const mode_t type = archive_entry_filetype(e);
  if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) return "unsupported entry type";
  // Zip archives have no hard links; one that claims to would name an item of its own choosing.
  if (archive_entry_hardlink(e)) return "unsupported entry type: hard link";
  if (type == AE_IFLNK) {
    const char* target = archive_entry_symlink(e);
    if (!target || !LinkStaysInside(name, target)) return "symbolic link points outside the folder";
  }
  return {};
}

// ---------------------------------------------------------------- the archive's own directory

uint16_t Le16(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t Le32(const unsigned char* p) {
  return static_cast<uint32_t>(Le16(p)) | static_cast<uint32_t>(Le16(p + 2)) << 16;
}
uint64_t Le64(const unsigned char* p) {
  return static_cast<uint64_t>(Le32(p)) | static_cast<uint64_t>(Le32(p + 4)) << 32;
}

bool ReadAt(int fd, int64_t offset, unsigned char* into, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n =
        pread(fd, into + done, size - done, static_cast<off_t>(offset + static_cast<int64_t>(done)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Code page 437, the zip format's own encoding of names, above ASCII.
const char* const kCodePage437[128] = {
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì",      "Ä", "Å", "É", "æ", "Æ",
    "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ", "á",      "í", "ó", "ú", "ñ", "Ñ",
    "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»", "░", "▒", "▓", "│",      "┤", "╡", "╢", "╖", "╕",
    "╣", "║", "╗", "╝", "╜", "╛", "┐", "└", "┴", "┬", "├", "─", "┼", "╞",      "╟", "╚", "╔", "╩", "╦",
    "╠", "═", "╬", "╧", "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘",      "┌", "█", "▄", "▌", "▐",
    "▀", "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞",      "φ", "ε", "∩", "≡", "±",
    "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", "\u00a0",
};

std::string FromCodePage437(const std::string& raw) {
  std::string out;
  for (const char c : raw) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80)
      out += c;
    else
      out += kCodePage437[byte - 0x80];
  }
  return out;
}

// Hosts of the "version made by" field whose file systems keep names in the DOS code page.
bool DosHost(unsigned host) {
  return host == 0 || host == 6 || host == 10 || host == 11 || host == 14;
}

// What the end of an archive says, read before libarchive sees it: libarchive looks for the end
// record only in the last 16 KiB, so an archive comment the format allows (up to 65,535 bytes)
// would hide it; an archive without entries is a whole archive that libarchive does not know; and
// a name without the UTF-8 flag from a DOS or Windows file system is in code page 437.
struct Directory {
  bool found = false;
  int64_t endRecord = 0;  // where the end-of-central-directory record starts
  uint64_t entries = 0;
  uint64_t size = 0;                         // of the central directory
  std::map<std::string, std::string> names;  // raw name -> its UTF-8 form, where the two differ
};

constexpr size_t kEndRecord = 22;
constexpr size_t kMaxComment = 65535;
constexpr uint64_t kMaxDirectoryRead = 64 * 1024 * 1024;

void ReadNames(int fd, int64_t start, uint64_t size, Directory& d) {
  if (size > kMaxDirectoryRead || start < 0) return;  // names are then taken as they are stored
  std::vector<unsigned char> cd(static_cast<size_t>(size));
  if (!ReadAt(fd, start, cd.data(), cd.size())) return;
  for (size_t at = 0; at + 46 <= cd.size() && Le32(&cd[at]) == 0x02014b50;) {
    const unsigned host = cd[at + 5];
    const bool utf8 = Le16(&cd[at + 8]) & 0x0800;
    const size_t nameLength = Le16(&cd[at + 28]);
    const size_t next = at + 46 + nameLength + Le16(&cd[at + 30]) + Le16(&cd[at + 32]);
    if (next > cd.size()) return;
    const std::string raw(reinterpret_cast<const char*>(&cd[at + 46]), nameLength);
    if (!utf8 && DosHost(host)) {
      const std::string name = FromCodePage437(raw);
      if (name != raw) d.names.emplace(raw, name);
    }
    at = next;
  }
}

Directory ReadDirectory(int fd, int64_t fileSize) {
  Directory d;
  const size_t tail = static_cast<size_t>(std::min<int64_t>(fileSize, kEndRecord + kMaxComment));
  if (tail < kEndRecord) return d;
  std::vector<unsigned char> buf(tail);
  const int64_t tailStart = fileSize - static_cast<int64_t>(tail);
  if (!ReadAt(fd, tailStart, buf.data(), buf.size())) return d;
  // The last record whose comment ends exactly at the end of the file.
  for (size_t i = tail - kEndRecord + 1; i-- > 0;) {
    if (Le32(&buf[i]) != 0x06054b50 || i + kEndRecord + Le16(&buf[i + 20]) != tail) continue;
    d.found = true;
    d.endRecord = tailStart + static_cast<int64_t>(i);
    d.entries = Le16(&buf[i + 10]);
    d.size = Le32(&buf[i + 12]);
    int64_t directoryEnd = d.endRecord;
    // Zip64: the locator just before the record leads to the larger record with the real figures.
    unsigned char locator[20], record[56];
    if (d.endRecord >= 20 && ReadAt(fd, d.endRecord - 20, locator, sizeof locator) &&
        Le32(locator) == 0x07064b50) {
      const int64_t at = static_cast<int64_t>(Le64(locator + 8));
      if (at >= 0 && at + 56 <= d.endRecord - 20 && ReadAt(fd, at, record, sizeof record) &&
          Le32(record) == 0x06064b50) {
        d.entries = Le64(record + 32);
        d.size = Le64(record + 40);
        directoryEnd = at;
      }
    }
    // Measured back from its end, so that data before the archive (a self-extractor) does not count.
    if (d.size <= static_cast<uint64_t>(directoryEnd))
      ReadNames(fd, directoryEnd - static_cast<int64_t>(d.size), d.size, d);
    break;
  }
  return d;
}

// The archive as libarchive reads it: the file up to the end of its end record, the record's
// comment length read as 0.
struct View {
  int fd = -1;
  int64_t size = 0;
  int64_t position = 0;
  int64_t commentLength = -1;  // the field's offset; -1 when the file is read as it is
  std::vector<unsigned char> buffer = std::vector<unsigned char>(kBlock);
};

la_ssize_t ViewRead(archive* a, void* client, const void** out) {
  auto* v = static_cast<View*>(client);
  const size_t want =
      static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(v->buffer.size()), v->size - v->position));
  *out = v->buffer.data();
  if (want == 0) return 0;
  ssize_t n;
  do {
    n = pread(v->fd, v->buffer.data(), want, static_cast<off_t>(v->position));
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    archive_set_error(a, errno, "read error");
    return -1;
  }
  for (int64_t at = v->commentLength; at >= 0 && at < v->commentLength + 2; ++at)
    if (at >= v->position && at < v->position + n) v->buffer[static_cast<size_t>(at - v->position)] = 0;
  v->position += n;
  return n;
}

la_int64_t ViewSeek(archive*, void* client, la_int64_t offset, int whence) {
  auto* v = static_cast<View*>(client);
  const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? v->position : v->size;
  const int64_t to = base + offset;
  if (to < 0) return ARCHIVE_FATAL;
  v->position = std::min(to, v->size);
  return v->position;
}

la_int64_t ViewSkip(archive*, void* client, la_int64_t request) {
  auto* v = static_cast<View*>(client);
  const int64_t step = std::max<int64_t>(0, std::min<int64_t>(request, v->size - v->position));
  v->position += step;
  return step;
}

// ---------------------------------------------------------------- placing the entries

using fw::HeldFolder;

std::string Joined(const std::vector<std::string>& parts, size_t count) {
  std::string path;
  for (size_t i = 0; i < count; ++i) path += (i ? "/" : "") + parts[i];
  return path;
}

// The tests' stand-in for someone who swaps a folder of an expansion for a link as soon as it
// appears: TARVSTUB_SWAP_AFTER_ENTRY holds entries "LEVEL>TARGET" joined by "|", and the first time
// the expansion has placed an entry at LEVEL or inside it (LEVEL an absolute path: the destination
// folder as given, made absolute, or that joined with names below it), LEVEL is moved aside to
// LEVEL.held and a link to TARGET, owned by whoever owns the folder that holds it, is put in its
// place before the next entry is read. Unset, nothing happens.
class SwapAfterEntry {
 public:
  bool Set() const { return set_; }

  void Placed(const std::string& entry) {
    std::string level, target;
    while (fw::internal::TakeRacingEntry("TARVSTUB_SWAP_AFTER_ENTRY", entry, true, level, target)) {
      if (::rename(level.c_str(), (level + ".held").c_str()) != 0) continue;
      if (::symlink(target.c_str(), level.c_str()) != 0) continue;
      struct stat holder {};
      if (::stat(fs::path(level).parent_path().c_str(), &holder) == 0)
        (void)::lchown(level.c_str(), holder.st_uid, holder.st_gid);
    }
  }

 private:
  const bool set_ = !fw::internal::Env("TARVSTUB_SWAP_AFTER_ENTRY").empty();
};

// What a folder made by the expansion gets once the whole archive is in: a folder that shut its owner
// out could take no entries, and each entry made inside changes its modification time.
struct FolderFinish {
  unsigned mode = 0;
  bool timed = false;
  std::timespec times[2] = {};
};

// The access and modification times an entry carries; false when it carries neither.
bool EntryTimes(archive_entry* e, std::timespec times[2]) {
  const bool atime = archive_entry_atime_is_set(e), mtime = archive_entry_mtime_is_set(e);
  if (!atime && !mtime) return false;
  times[0] = atime ? std::timespec{archive_entry_atime(e), archive_entry_atime_nsec(e)}
                   : std::timespec{0, UTIME_NOW};
  times[1] = mtime ? std::timespec{archive_entry_mtime(e), archive_entry_mtime_nsec(e)}
                   : std::timespec{0, UTIME_NOW};
  return true;
}

// The destination and the folders of the entry at hand, held open from the destination down. A level
// the previous entry held is used again only while it still stands at its name in the folder above;
// a new one is opened in the folder above it without following a link and must be the folder that
// was looked at there.
class Expansion {
 public:
  Expansion(std::unique_ptr<HeldFolder> destination, const struct stat& archive)
      : archiveDevice_(uint64_t(archive.st_dev)), archiveInode_(uint64_t(archive.st_ino)) {
    const HeldFolder::Entry itself = destination->Itself();
    chain_.push_back(Level{{}, std::move(destination), itself.device, itself.inode});
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // Folders the archive does not name are made as a plain mkdir would make them.
    implicitMode_ = 0777 & ~unsigned(mask);
  }

  void Place(archive* in, archive_entry* e, const std::vector<std::string>& parts, const std::string& name) {
    // Set-user and set-group bits from an archive would hand its author the expanding account.
    const unsigned mode = unsigned(archive_entry_perm(e)) & ~unsigned(S_ISUID | S_ISGID);
    std::timespec times[2] = {};
    const bool timed = EntryTimes(e, times);
    if (archive_entry_filetype(e) == AE_IFDIR) {
      FolderFinish finish{mode, timed, {times[0], times[1]}};
      Folder(parts, parts.size(), name, &finish);
      return;
    }
    HeldFolder& folder = Folder(parts, parts.size() - 1, name, nullptr);
    const std::string& leaf = parts.back();
    const HeldFolder::Entry there = folder.Look(leaf);
    if (there.kind == HeldFolder::Kind::kFile && there.device == archiveDevice_ &&
        there.inode == archiveInode_)
      throw Error(name + ": refused: it would replace the archive being expanded");
    int error = 0;
    std::string readError;
    if (archive_entry_filetype(e) == AE_IFLNK) {
      error = folder.PlaceLink(leaf, archive_entry_symlink(e), timed ? times : nullptr);
    } else {
      const auto fill = [&](int fd) { return FillFile(in, e, fd, readError); };
      error = folder.PlaceFile(leaf, fill, mode, timed ? times : nullptr);
    }
    if (!readError.empty()) throw Error(name + ": damaged archive: " + readError);
    if (error) throw Error(name + ": " + std::strerror(error));
  }

  // Gives the folders the expansion made their modes and times, deepest first, and lets go of the
  // folders held. The first failure is thrown unless `quietly` (the expansion has failed already).
  void Finish(bool quietly) {
    std::string first;
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
      const std::vector<std::string> parts = Components(it->first);
      try {
        const int error = Folder(parts, parts.size(), it->first, nullptr, false)
                              .SetOwn(it->second.mode, it->second.timed ? it->second.times : nullptr);
        if (error) throw Error(it->first + ": " + std::strerror(error));
      } catch (const Error& failure) {
        if (first.empty()) first = failure.what();
      }
    }
    chain_.resize(1);
    if (!quietly && !first.empty()) throw Error(first);
  }

  // The destination's identity, to see that its path still leads there once the expansion is over.
  HeldFolder::Entry Destination() const { return chain_.front().folder->Itself(); }

 private:
  struct Level {
    std::string name;
    std::unique_ptr<HeldFolder> folder;
    uint64_t device = 0, inode = 0;
  };

  // The folder of the first `count` levels of `parts` below the destination, every missing level
  // made (unless `make` is false) and, when it is the last one, finished as `last` says; an existing
  // folder that this expansion did not make keeps its own mode and times.
  HeldFolder& Folder(const std::vector<std::string>& parts, size_t count, const std::string& name,
                     const FolderFinish* last, bool make = true) {
    size_t kept = 0;
    while (kept < count && kept + 1 < chain_.size() && chain_[kept + 1].name == parts[kept]) ++kept;
    for (size_t i = 1; i <= kept; ++i) {
      const HeldFolder::Entry now = chain_[i - 1].folder->Look(chain_[i].name);
      if (now.kind != HeldFolder::Kind::kFolder || now.device != chain_[i].device ||
          now.inode != chain_[i].inode)
        throw Error(name + ": refused: " + Joined(parts, i) + " was replaced while the archive was expanded");
    }
    chain_.resize(kept + 1);
    for (size_t i = kept; i < count; ++i) {
      HeldFolder& above = *chain_.back().folder;
      const std::string& level = parts[i];
      const std::string path = Joined(parts, i + 1);
      const bool isLast = i + 1 == count;
      HeldFolder::Entry entry = above.Look(level);
      if (entry.kind == HeldFolder::Kind::kNone && make) {
        FolderFinish finish = isLast && last ? *last : FolderFinish{implicitMode_, false, {}};
        // Its owner may work in it until it is finished, nobody else may write to it meanwhile.
        const int error = above.MakeSub(level, (finish.mode | 0700) & 0775);
        if (error && error != EEXIST)
          throw Error(name + ": " + path + ": cannot create folder: " + std::strerror(error));
        entry = above.Look(level);
        if (!error) made_[path] = finish;
      } else if (isLast && last && entry.kind == HeldFolder::Kind::kFolder) {
        const auto made = made_.find(path);
        if (made != made_.end()) made->second = *last;
      }
      if (entry.kind == HeldFolder::Kind::kLink)
        throw Error(name + ": refused: " + path + " is a symbolic link");
      if (entry.kind == HeldFolder::Kind::kNone) throw Error(name + ": " + path + ": no such folder");
      if (entry.kind != HeldFolder::Kind::kFolder)
        throw Error(name + ": refused: " + path + " is not a folder");
      std::unique_ptr<HeldFolder> held = above.Sub(level);
      if (!held) throw Error(name + ": refused: " + path + " cannot be opened as a folder");
      const HeldFolder::Entry itself = held->Itself();
      if (itself.device != entry.device || itself.inode != entry.inode)
        throw Error(name + ": refused: " + path + " was replaced while the archive was expanded");
      chain_.push_back(Level{level, std::move(held), itself.device, itself.inode});
    }
    return *chain_.back().folder;
  }

  // Writes the entry's data into the new file, block by block as the archive gives it.
  static int FillFile(archive* in, archive_entry* e, int fd, std::string& readError) {
    int64_t end = 0;
    for (;;) {
      const void* buf = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      const int rc = archive_read_data_block(in, &buf, &size, &offset);
      if (rc == ARCHIVE_EOF) break;
      if (rc != ARCHIVE_OK) {
        readError = ArchiveError(in, "read error");
        return EIO;
      }
      for (size_t done = 0; done < size;) {
        const ssize_t n =
            ::pwrite(fd, static_cast<const char*>(buf) + done, size - done, off_t(offset) + off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        done += size_t(n);
      }
      end = std::max<int64_t>(end, offset + la_int64_t(size));
    }
    // A file that ends in a hole the archive did not write out still has its whole length.
    if (archive_entry_size_is_set(e) && archive_entry_size(e) > end &&
        ::ftruncate(fd, off_t(archive_entry_size(e))) != 0)
      return errno;
    return 0;
  }

  std::vector<Level> chain_;                  // [0] is the destination
  std::map<std::string, FolderFinish> made_;  // by path below the destination
  unsigned implicitMode_ = 0755;
  uint64_t archiveDevice_, archiveInode_;
};

// Why the destination folder could not be had.
std::string DestinationFailure(const fs::path& folder, const HeldFolder::Stop& stop) {
  const std::string level = stop.level.empty() ? folder.string() : stop.level;
  if (stop.error == ENOTDIR)
    return folder.string() + ": refused: " + level + " is not a folder, or a link that is not followed";
  return folder.string() + ": cannot create folder: " + level + ": " +
         std::strerror(stop.error ? stop.error : EIO);
}

}  // namespace

void Expand(const fs::path& zip, const fs::path& folder) {
  View view;
  view.fd = open(zip.c_str(), O_RDONLY | O_CLOEXEC);
  if (view.fd < 0) throw Error(SystemError(zip.string()));
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{view.fd};
  struct stat zipStat {};
  if (fstat(view.fd, &zipStat) != 0) throw Error(SystemError(zip.string()));
  if (S_ISDIR(zipStat.st_mode)) throw Error(zip.string() + ": is a folder");
  view.size = zipStat.st_size;
  const Directory directory = ReadDirectory(view.fd, view.size);
  if (directory.found) {
    view.size = directory.endRecord + static_cast<int64_t>(kEndRecord);
    view.commentLength = directory.endRecord + 20;
  }

  ReadHandle in(archive_read_new());
  if (!in) throw Error("out of memory");
  // Only the central directory makes an archive whole: a cut-off download must fail, not
  // expand whatever its local headers still hold.
  archive_read_support_format_zip_seekable(in.get());
  const bool empty = directory.found && directory.entries == 0 && directory.size == 0;
  if (!empty) {
    archive_read_set_callback_data(in.get(), &view);
    archive_read_set_read_callback(in.get(), ViewRead);
    archive_read_set_seek_callback(in.get(), ViewSeek);
    archive_read_set_skip_callback(in.get(), ViewSkip);
    if (archive_read_open1(in.get()) != ARCHIVE_OK)
      throw Error(zip.string() + ": " + ArchiveError(in.get(), "cannot open archive"));
  }

  // The destination and its missing parents are reached from the top one level at a time, a link on
  // the way followed only when nobody but root or this user could have put it there.
  std::error_code ec;
  std::string where = fs::absolute(folder, ec).string();
  if (ec) throw Error(folder.string() + ": " + ec.message());
  while (where.size() > 1 && where.back() == '/') where.pop_back();
  HeldFolder::Stop stop;
  std::unique_ptr<HeldFolder> destination = HeldFolder::Reach(where, true, &stop);
  if (!destination) throw Error(DestinationFailure(folder, stop));
  if (empty) return;

  Expansion expansion(std::move(destination), zipStat);
  SwapAfterEntry swap;
  try {
    for (;;) {
      archive_entry* e = nullptr;
      int rc = archive_read_next_header(in.get(), &e);
      if (rc == ARCHIVE_EOF) break;
      if (rc < ARCHIVE_WARN)
        throw Error(zip.string() + ": damaged archive: " + ArchiveError(in.get(), "unreadable entry"));
      const char* rawName = archive_entry_pathname(e);
      if (!rawName) throw Error(zip.string() + ": entry without a name");
      const auto encoded = directory.names.find(rawName);
      const std::string name = encoded == directory.names.end() ? std::string(rawName) : encoded->second;
      const std::string why = EntryRefusal(e, name);
      if (!why.empty()) throw Error(name + ": refused: " + why);
      const std::vector<std::string> parts = Components(name);
      if (parts.empty()) continue;  // the folder itself
      // Resource forks and extended attributes that macOS keeps beside the files; this host has
      // nowhere to put them, and macOS itself never expands them as a folder.
      if (parts.front() == "__MACOSX") continue;
      expansion.Place(in.get(), e, parts, name);
      if (swap.Set()) swap.Placed(where + "/" + Joined(parts, parts.size()));
    }
  } catch (...) {
    expansion.Finish(true);
    throw;
  }
  expansion.Finish(false);
  // The path given must still lead to the folder the archive went into.
  const std::unique_ptr<HeldFolder> now = HeldFolder::Reach(where, false);
  const HeldFolder::Entry held = expansion.Destination();
  const HeldFolder::Entry there = now ? now->Itself() : HeldFolder::Entry{};
  if (there.device != held.device || there.inode != held.inode)
    throw Error(folder.string() + ": refused: the folder was moved while the archive was expanded");
}

}  // namespace tarvzip
