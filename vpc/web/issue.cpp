/*
 * Builds an in-memory DOS drive from a list of host files, and wraps a drive so that it can be
 * handed out without giving up ownership. The build first splits the paths and adds up the sizes,
 * then decides whether a common top folder is to be dropped, and last places the files one by one.
 * A file whose name doesn't fit or is already taken is noted and passed over; the build fails only
 * if the total is too large or no file was placed.
 */
#include "vpc/web/issue.h"

#include <set>

#include "vpc/dos/names.h"

namespace vpc::web {

namespace {

// Both kinds of slash separate, and empty parts vanish: "/GAME//A.TXT" gives GAME and A.TXT.
std::vector<std::string> Split(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path) {
    if (c == '/' || c == '\\') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

// Hands every call on to a drive that outlives the kernel.
class SharedDrive final : public dos::Drive {
 public:
  explicit SharedDrive(dos::Drive& target) : target_(target) {}
  using Path = std::vector<std::string>;
  dos::DosError Stat(const Path& path, dos::EntryInfo* info) override {
    return target_.Stat(path, info);
  }
  dos::DosError Open(const Path& path, dos::Access access,
                     std::unique_ptr<dos::FileObject>* file) override {
    return target_.Open(path, access, file);
  }
  dos::DosError Create(const Path& path, bool exclusive,
                       std::unique_ptr<dos::FileObject>* file) override {
    return target_.Create(path, exclusive, file);
  }
  dos::DosError Delete(const Path& path) override { return target_.Delete(path); }
  dos::DosError Rename(const Path& from, const Path& to) override {
    return target_.Rename(from, to);
  }
  dos::DosError MakeDirectory(const Path& path) override { return target_.MakeDirectory(path); }
  dos::DosError RemoveDirectory(const Path& path) override { return target_.RemoveDirectory(path); }
  dos::DosError List(const Path& directory, std::vector<dos::EntryInfo>* entries) override {
    return target_.List(directory, entries);
  }
  dos::DosError SetReadOnly(const Path& path, bool read_only) override {
    return target_.SetReadOnly(path, read_only);
  }

 private:
  dos::Drive& target_;
};

}  // namespace

// On failure out->drive is left as it was, but out->skipped may already hold the reasons for files
// passed over.
bool BuildIssue(const std::vector<IssueFile>& files, IssueImage* out, std::string* error) {
  std::vector<std::vector<std::string>> paths;
  uint64_t total = 0;
  for (const IssueFile& file : files) {
    paths.push_back(Split(file.path));
    total += file.bytes.size();
  }
  if (total > kMaxIssueBytes) {
    *error = "the issue is " + std::to_string(total >> 20) + " MiB; a page holds at most " +
             std::to_string(kMaxIssueBytes >> 20) + " MiB";
    return false;
  }
  // A picked folder comes with its own name in front of every path, and most archives
  // hold one folder: the issue is what lies inside it.
  bool one_top = !paths.empty();
  // GAME/PLAY.EXE and GAME/DATA/A.DAT lose GAME; a single file beside that folder keeps it for
  // all. Host names are compared exactly, before any turning into DOS names.
  for (const auto& parts : paths) {
    one_top = one_top && parts.size() >= 2 && parts[0] == paths[0][0];
  }
  auto memory = dos::MemoryDrive::MakeScratch(kMaxIssueBytes + dos::kMemoryDriveDefaultBytes);
  // Holds files as "DATA\A.DAT" and folders with a closing backslash, "DATA\", so the two kinds
  // can be told apart when names collide.
  std::set<std::string> taken;
  size_t added = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    std::vector<std::string> parts = paths[i];
    if (one_top) parts.erase(parts.begin());
    if (parts.empty()) continue;
    std::vector<std::string> dos_path;
    bool visible = true;
    // One part without a DOS name rules out the whole file, before any folder is made for it.
    for (const std::string& part : parts) {
      std::optional<std::string> name = dos::HostNameAsDos(part);
      if (!name) {
        visible = false;
        break;
      }
      dos_path.push_back(*name);
    }
    if (!visible) {
      out->skipped.push_back(files[i].path + ": not a DOS name (8.3)");
      continue;
    }
    std::string key;
    bool clash = false;
    for (size_t level = 0; level + 1 < dos_path.size() && !clash; ++level) {
      // A file already placed under this name cannot also be a folder: after a file DATA,
      // DATA/A.DAT is skipped.
      clash = taken.count(key + dos_path[level]) != 0;
      key += dos_path[level] + "\\";
      // A folder met before is in the set already and isn't made again.
      if (clash || !taken.insert(key).second) continue;
      memory->MakeDirectory(
          std::vector<std::string>(dos_path.begin(), dos_path.begin() + level + 1));
    }
    key += dos_path.back();
    if (clash || !taken.insert(key).second || taken.count(key + "\\") != 0) {
      out->skipped.push_back(files[i].path + ": a second file named " + dos_path.back());
      continue;
    }
    dos::EntryInfo entry;
    dos::DosTimeOf(files[i].modified_unix_s, &entry.time, &entry.date);
    std::string name;
    for (const std::string& part : dos_path) name += (name.empty() ? "" : "\\") + part;
    memory->AddFile(name, files[i].bytes, entry);
    ++added;
  }
  if (added == 0) {
    *error = files.empty() ? "the folder is empty"
                           : "none of its files has a name a DOS program can open (8.3 names)";
    return false;
  }
  out->drive = std::move(memory);
  return true;
}

// Destroying the returned drive leaves `target` alone, so several kernels in turn can see the same
// files and changes.
std::unique_ptr<dos::Drive> ShareDrive(dos::Drive& target) {
  return std::make_unique<SharedDrive>(target);
}

}  // namespace vpc::web
