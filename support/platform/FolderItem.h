// File items: a file or folder named by an absolute POSIX path, whether or not anything exists
// there. Entries of a folder are numbered from 1 in a stable order (by name, bytewise).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fw {

class FolderItem;
using FolderItemPtr = std::shared_ptr<FolderItem>;
class BinaryStream;
using BinaryStreamPtr = std::shared_ptr<BinaryStream>;

// What the framework did when it opened an item (Launch): a process it started, if any.
class LaunchedProcess {
 public:
  virtual ~LaunchedProcess() = default;
  virtual bool Running() = 0;
  // Waits for the end; answers the exit status (-1 when it could not be had).
  virtual int Wait() = 0;
  // Asks the process to end now and waits until it has; nothing when it has ended already.
  virtual void Stop() {}
};
using LaunchedProcessPtr = std::shared_ptr<LaunchedProcess>;

// What an operation that answers for itself did: done, or the error (an errno value) that kept the
// items as they were.
struct [[nodiscard]] Outcome {
  int error = 0;
  bool Done() const { return error == 0; }
};

class FolderItem {
 public:
  explicit FolderItem(std::string nativePath);

  // The item for a POSIX path (path type 1): nullptr only for a path that cannot name an item.
  static FolderItemPtr ForPath(const std::string& path);

  const std::string& NativePath() const { return path_; }
  // The path with every link on the way to the item resolved; empty when nothing exists there.
  std::string ResolvedPath() const;
  // The path as one word of a /bin/sh command line, quoted so that no character of it is special.
  std::string ShellPath() const;
  std::string Name() const;

  bool Exists() const;
  bool Directory() const;  // an existing folder (a symbolic link to a folder counts as the link)
  bool Alias() const;      // a symbolic link
  // An existing folder, or a symbolic link that leads to one: somewhere files can be put inside.
  bool LeadsToFolder() const;
  int64_t Length() const;  // bytes of a file; 0 for a folder or a missing item
  bool IsWriteable() const;
  bool Visible() const;
  void SetVisible(bool visible);

  FolderItemPtr Parent() const;
  FolderItemPtr Child(const std::string& name) const;
  int Count() const;                    // entries of a folder
  FolderItemPtr Item(int i) const;      // 1-based; an alias resolved to its target
  FolderItemPtr TrueItem(int i) const;  // 1-based; an alias as itself
  // Every entry as TrueItem(1..Count()) gives it, from one reading of the folder (empty for an item
  // that is not a folder): a walk that changes only the entry it is on sees the same entries.
  std::vector<FolderItemPtr> TrueItems() const;

  // Operations that set LastErrorCode (0 for success).
  void Delete();  // a file, a link or an empty folder
  // The item with everything in it, at any depth. A link is removed as itself and never followed;
  // a folder of the user's own that shuts its owner out is opened for the owner alone, and gets
  // its permissions back when it has to stay. perItem runs for every entry reached.
  void DeleteTree(const std::function<void()>& perItem = nullptr);
  void CreateAsFolder();                           // one level
  void CopyFileTo(const FolderItem& destination);  // a file, or a folder with its whole tree
  void MoveFileTo(const FolderItem& destination);
  // Moves this item to the destination the way an archive's expansion places an entry over what
  // stands there: onto nothing, the item moves whole; a folder onto a folder has its entries moved
  // in one by one by the same rule, so the folder keeps whatever the item does not replace; onto a
  // file or a link, the item replaces it (a link as itself, never what it leads to); a file or a link
  // never replaces a folder. Links are never followed, and nothing is moved into a folder that was
  // swapped for another during the walk. What could not be placed stays where it was; the error is
  // the first one met.
  void MergeInto(const FolderItem& destination);
  // Gives everyone read, write and search on the item itself (what "chmod ugo+rwx" adds), without
  // following a link: a link stays as it is, its target untouched, and reports ELOOP.
  void OpenToEveryone();
  int LastErrorCode() const { return lastError_; }

  // Operations that answer for themselves (they leave LastErrorCode as it was).
  // Exchanges this item and another of the same volume in one step, whatever each is (folder, file,
  // link): at no moment is either name missing. Where the file system cannot exchange, nothing
  // changes and the error is ENOTSUP.
  Outcome SwapWith(const FolderItem& other);
  // Renames this item to the destination only when nothing exists there (EEXIST otherwise); never
  // copies across volumes.
  Outcome RenameToNew(const FolderItem& destination);

  // Streams; nullptr when the file cannot be opened or created.
  BinaryStreamPtr CreateBinaryFile(const std::string& fileType = "");
  BinaryStreamPtr OpenAsBinaryFile(bool writable = false);
  // Opens a regular file, or what a link leads to when that is one, for reading, without waiting
  // for anything: a named pipe, a device or a folder opens as nothing (EINVAL, EISDIR), so a reader
  // never hangs on a source that has no end.
  BinaryStreamPtr OpenRegularFile();
  // Creates a new empty file: never over anything already there (EEXIST), never through a link,
  // and writable by its owner only, whatever the umask.
  BinaryStreamPtr CreateNewFile();
  // Makes the item a folder that only this user may enter, or keeps the one there when it is a real
  // folder (never a link) of this user's own, shut to others from now on. Anything else at the path
  // stays as it is and the item reports EEXIST.
  void CreateAsPrivateFolder();
  // The whole content of a text file.
  bool ReadAllText(std::string& out) const;
  // Appends one line to a text file (created when missing).
  bool AppendLine(const std::string& line);

  // Whose the opening is: the user's (it lives its own life and outlives the installer, whatever
  // the item is), or the run's own work, such as the expansion of the archive the installation
  // comes from (a helper that ends with the installer).
  enum class OpenedFor { kTheUser, kTheRun };
  // Opens the item as the file browser would, and returns at once: an application bundle is
  // started, a zip archive is expanded beside itself, anything else is opened with its default
  // application. Answers the process started, when there is one to observe.
  LaunchedProcessPtr Launch(bool activate = true, OpenedFor openedFor = OpenedFor::kTheUser);

 private:
  std::string path_;
  int lastError_ = 0;
};

class BinaryStream {
 public:
  virtual ~BinaryStream() = default;
  virtual int64_t Length() = 0;
  virtual std::string Read(int64_t count) = 0;  // raw bytes; fewer at the end
  virtual bool Write(const std::string& bytes) = 0;
  // The same into and from the caller's memory, so that one buffer serves a whole stream: Read
  // answers the bytes read (fewer at the end, -1 on an error).
  virtual int64_t ReadInto(char* buffer, int64_t count) = 0;
  virtual bool WriteBytes(const char* bytes, int64_t count) = 0;
  virtual bool Flush() = 0;
  virtual void Close() = 0;
  // Appends up to count bytes read from source at its position, in bounded memory (between two
  // files the host copies them itself where it can). Answers the bytes moved, fewer at the source's
  // end; -1 when reading or writing failed.
  virtual int64_t CopyFrom(BinaryStream& source, int64_t count);
};

namespace SpecialFolder {
FolderItemPtr Temporary();  // private to the user (mode 0700)
FolderItemPtr System();     // the system folder; its parent is the system volume's root
FolderItemPtr Desktop();
FolderItemPtr UserHome();
}  // namespace SpecialFolder

// A new item in the temporary folder that does not exist yet.
FolderItemPtr GetTemporaryFolderItem();
// The framework's default folder (GetFolderItem("", 0)): the folder that holds the application,
// that is the folder beside the bundle (or beside the executable when it is in no bundle).
FolderItemPtr DefaultFolder();

}  // namespace fw
