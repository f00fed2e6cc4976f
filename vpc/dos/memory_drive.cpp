// Z:, a drive in memory. Files are shared by their open handles, so a file deleted while
// open stays readable through the handle, as on DOS until the handle is closed.
#include <algorithm>

#include "vpc/dos/drive.h"

namespace vpc::dos {

namespace {

class MemoryFile : public FileObject {
 public:
  MemoryFile(std::shared_ptr<MemoryDrive::Contents> data, bool writable)
      : data_(std::move(data)), writable_(writable) {}

  DosError Read(uint32_t position, uint8_t* buffer, uint32_t count, uint32_t* got) override {
    const std::vector<uint8_t>& bytes = data_->bytes;
    *got = 0;
    if (position >= bytes.size()) return DosError::kNone;
    *got = static_cast<uint32_t>(std::min<uint64_t>(count, bytes.size() - position));
    std::copy_n(bytes.begin() + position, *got, buffer);
    return DosError::kNone;
  }
  DosError Write(uint32_t position, const uint8_t* buffer, uint32_t count,
                 uint32_t* written) override {
    *written = 0;
    if (!writable_) return DosError::kAccessDenied;
    // In 64 bits: a position near 4 GiB plus a count must not wrap.
    uint64_t end = static_cast<uint64_t>(position) + count;
    if (end > data_->bytes.size()) {
      const MemoryDrive::Usage& usage = *data_->usage;
      uint64_t room = usage.capacity_bytes - std::min(usage.used_bytes, usage.capacity_bytes);
      uint64_t most = data_->bytes.size() + room;
      // A write that starts past what the drive can hold writes nothing at all, and
      // allocates nothing.
      if (position >= most) return DosError::kNone;
      end = std::min(end, most);
      data_->Resize(end);
    }
    *written = static_cast<uint32_t>(end - position);
    std::copy_n(buffer, *written, data_->bytes.begin() + position);
    return DosError::kNone;
  }
  uint32_t Size() override { return static_cast<uint32_t>(data_->bytes.size()); }
  DosError Truncate(uint32_t size) override {
    if (!writable_) return DosError::kAccessDenied;
    return data_->Resize(size) ? DosError::kNone : DosError::kDiskFull;
  }
  void GetTime(uint16_t* time, uint16_t* date) override {
    *time = time_;
    *date = date_;
  }
  DosError SetTime(uint16_t time, uint16_t date) override {
    time_ = time;
    date_ = date;
    return DosError::kNone;
  }

 private:
  std::shared_ptr<MemoryDrive::Contents> data_;
  bool writable_;
  uint16_t time_ = 0;
  uint16_t date_ = (14 << 9) | (3 << 5) | 1;
};

}  // namespace

MemoryDrive::Contents::~Contents() {
  if (usage) usage->used_bytes -= bytes.size();
}

bool MemoryDrive::Contents::Resize(uint64_t size) {
  if (usage) {
    uint64_t others = usage->used_bytes - bytes.size();
    if (size > bytes.size() && others + size > usage->capacity_bytes) return false;
    usage->used_bytes = others + size;
  }
  bytes.resize(static_cast<size_t>(size));
  return true;
}

MemoryDrive::MemoryDrive(uint64_t capacity_bytes) : usage_(std::make_shared<Usage>()) {
  usage_->capacity_bytes = capacity_bytes;
}

void MemoryDrive::SetCapacity(uint64_t capacity_bytes) {
  usage_->capacity_bytes = capacity_bytes;
}

DosError MemoryDrive::Space(DriveSpace* space) {
  space->total_bytes = usage_->capacity_bytes;
  space->free_bytes = usage_->capacity_bytes - std::min(usage_->used_bytes, usage_->capacity_bytes);
  return DosError::kNone;
}

std::unique_ptr<MemoryDrive> MemoryDrive::MakeScratch(uint64_t capacity_bytes) {
  auto drive = std::make_unique<MemoryDrive>(capacity_bytes);
  drive->writable_root_ = true;
  return drive;
}

std::string MemoryDrive::Key(const std::vector<std::string>& path) {
  std::string key;
  for (const std::string& part : path) {
    if (!key.empty()) key += '\\';
    key += part;
  }
  return key;
}

void MemoryDrive::AddRootFile(const std::string& name, std::vector<uint8_t> contents) {
  Node node;
  node.read_only = true;
  node.data = std::make_shared<Contents>();
  node.data->bytes = std::move(contents);
  nodes_[name] = node;
}

void MemoryDrive::AddFolder(const std::string& name) {
  Node node;
  node.directory = true;
  nodes_[name] = node;
}

void MemoryDrive::AddFile(const std::string& name, std::vector<uint8_t> contents,
                          const EntryInfo& entry) {
  Node node;
  node.read_only = (entry.attributes & kAttrReadOnly) != 0;
  node.data = std::make_shared<Contents>();
  node.data->bytes = std::move(contents);
  node.data->usage = usage_;
  usage_->used_bytes += node.data->bytes.size();
  node.time = entry.time;
  node.date = entry.date;
  nodes_[name] = node;
}

size_t MemoryDrive::file_count() const {
  return static_cast<size_t>(std::count_if(nodes_.begin(), nodes_.end(),
                                           [](const auto& n) { return !n.second.directory; }));
}

// The folder a path names its entry in must be there.
DosError MemoryDrive::Parent(const std::vector<std::string>& path) {
  if (path.size() < 2) return path.empty() ? DosError::kAccessDenied : DosError::kNone;
  auto it = nodes_.find(Key(std::vector<std::string>(path.begin(), path.end() - 1)));
  if (it == nodes_.end() || !it->second.directory) return DosError::kPathNotFound;
  return DosError::kNone;
}

DosError MemoryDrive::Stat(const std::vector<std::string>& path, EntryInfo* info) {
  if (path.empty()) {
    info->name.clear();
    info->attributes = kAttrDirectory;
    return DosError::kNone;
  }
  DosError e = Parent(path);
  if (e != DosError::kNone) return e;
  auto it = nodes_.find(Key(path));
  if (it == nodes_.end()) return DosError::kFileNotFound;
  const Node& node = it->second;
  info->name = path.back();
  info->attributes = node.directory ? kAttrDirectory : kAttrArchive;
  if (node.read_only) info->attributes |= kAttrReadOnly;
  info->size = node.data ? static_cast<uint32_t>(node.data->bytes.size()) : 0;
  info->time = node.time;
  info->date = node.date;
  return DosError::kNone;
}

DosError MemoryDrive::Open(const std::vector<std::string>& path, Access access,
                           std::unique_ptr<FileObject>* file) {
  DosError e = Parent(path);
  if (e != DosError::kNone) return e;
  auto it = nodes_.find(Key(path));
  if (it == nodes_.end()) return DosError::kFileNotFound;
  if (it->second.directory) return DosError::kAccessDenied;
  if (access != Access::kRead && it->second.read_only) return DosError::kAccessDenied;
  *file = std::make_unique<MemoryFile>(it->second.data, !it->second.read_only);
  return DosError::kNone;
}

DosError MemoryDrive::Create(const std::vector<std::string>& path, bool exclusive,
                             std::unique_ptr<FileObject>* file) {
  DosError e = Parent(path);
  if (e != DosError::kNone) return e;
  if (path.size() < 2 && !writable_root_) return DosError::kAccessDenied;
  std::string key = Key(path);
  auto it = nodes_.find(key);
  if (it != nodes_.end()) {
    if (exclusive) return DosError::kFileExists;
    if (it->second.directory || it->second.read_only) return DosError::kAccessDenied;
    it->second.data->Resize(0);
  } else {
    Node node;
    node.data = std::make_shared<Contents>();
    node.data->usage = usage_;
    it = nodes_.emplace(key, node).first;
  }
  *file = std::make_unique<MemoryFile>(it->second.data, true);
  return DosError::kNone;
}

DosError MemoryDrive::Delete(const std::vector<std::string>& path) {
  DosError e = Parent(path);
  if (e != DosError::kNone) return e;
  auto it = nodes_.find(Key(path));
  if (it == nodes_.end()) return DosError::kFileNotFound;
  if (it->second.directory || it->second.read_only) return DosError::kAccessDenied;
  nodes_.erase(it);
  return DosError::kNone;
}

DosError MemoryDrive::Rename(const std::vector<std::string>& from,
                             const std::vector<std::string>& to) {
  DosError e = Parent(from);
  if (e != DosError::kNone) return e;
  auto it = nodes_.find(Key(from));
  if (it == nodes_.end()) return DosError::kFileNotFound;
  if (it->second.read_only || (it->second.directory && !writable_root_))
    return DosError::kAccessDenied;
  e = Parent(to);
  if (e != DosError::kNone) return e;
  if ((to.size() < 2 && !writable_root_) || nodes_.count(Key(to)) != 0)
    return DosError::kAccessDenied;
  if (it->second.directory) {
    // A folder is renamed where it is, with everything in it.
    if (!std::equal(from.begin(), from.end() - 1, to.begin(), to.end() - 1))
      return DosError::kAccessDenied;
    std::string old_prefix = Key(from) + '\\', new_prefix = Key(to) + '\\';
    std::vector<std::pair<std::string, Node>> moved;
    for (auto inner = nodes_.begin(); inner != nodes_.end();) {
      if (inner->first.compare(0, old_prefix.size(), old_prefix) == 0) {
        moved.emplace_back(new_prefix + inner->first.substr(old_prefix.size()), inner->second);
        inner = nodes_.erase(inner);
      } else {
        ++inner;
      }
    }
    for (auto& [key, node] : moved) nodes_.emplace(key, node);
  }
  Node node = it->second;
  nodes_.erase(Key(from));
  nodes_.emplace(Key(to), node);
  return DosError::kNone;
}

DosError MemoryDrive::MakeDirectory(const std::vector<std::string>& path) {
  if (!writable_root_) return DosError::kAccessDenied;
  DosError e = Parent(path);
  if (e != DosError::kNone) return e;
  if (nodes_.count(Key(path)) != 0) return DosError::kAccessDenied;
  AddFolder(Key(path));
  return DosError::kNone;
}

DosError MemoryDrive::RemoveDirectory(const std::vector<std::string>& path) {
  EntryInfo info;
  DosError e = Stat(path, &info);
  if (e != DosError::kNone || (info.attributes & kAttrDirectory) == 0)
    return DosError::kPathNotFound;
  if (!writable_root_) return DosError::kAccessDenied;
  std::string prefix = Key(path) + '\\';
  auto inner = nodes_.lower_bound(prefix);
  if (inner != nodes_.end() && inner->first.compare(0, prefix.size(), prefix) == 0)
    return DosError::kAccessDenied;  // not empty
  nodes_.erase(Key(path));
  return DosError::kNone;
}

DosError MemoryDrive::List(const std::vector<std::string>& directory,
                           std::vector<EntryInfo>* entries) {
  if (!directory.empty()) {
    auto it = nodes_.find(Key(directory));
    if (it == nodes_.end() || !it->second.directory) return DosError::kPathNotFound;
  }
  entries->clear();
  std::string prefix = Key(directory);
  if (!prefix.empty()) prefix += '\\';
  for (const auto& [key, node] : nodes_) {
    if (key.compare(0, prefix.size(), prefix) != 0) continue;
    std::string rest = key.substr(prefix.size());
    if (rest.empty() || rest.find('\\') != std::string::npos) continue;
    std::vector<std::string> path = directory;
    path.push_back(rest);
    EntryInfo info;
    if (Stat(path, &info) == DosError::kNone) entries->push_back(info);
  }
  return DosError::kNone;
}

DosError MemoryDrive::SetReadOnly(const std::vector<std::string>& path, bool read_only) {
  DosError e = Parent(path);
  if (e != DosError::kNone) return e;
  auto it = nodes_.find(Key(path));
  if (it == nodes_.end()) return DosError::kFileNotFound;
  // Z:'s root files stay as they are.
  if (path.size() < 2 && !writable_root_) return DosError::kAccessDenied;
  it->second.read_only = read_only;
  return DosError::kNone;
}

namespace {

bool CopyFolder(Drive& from, MemoryDrive* to, const std::vector<std::string>& folder,
                uint64_t limit_bytes, uint64_t* copied, std::string* error) {
  std::string where;
  for (const std::string& part : folder) where += part + "\\";
  std::vector<std::string> subfolders;
  bool ok = true;
  DosError listed =
      from.ListOpen(folder, [&](const EntryInfo& entry, std::unique_ptr<FileObject> file) {
        if ((entry.attributes & kAttrDirectory) != 0) {
          to->AddFolder(where + entry.name);
          subfolders.push_back(entry.name);
          return true;
        }
        if (!file) {
          *error = "cannot read " + where + entry.name;
          return ok = false;
        }
        // The size is checked before anything is allocated: a sparse file of gigabytes is
        // refused without a byte of it read.
        const uint64_t size = file->Size();
        if (*copied + size > limit_bytes) {
          *error = "the issue holds more than " + std::to_string(limit_bytes >> 20) +
                   " MiB, more than a copy in memory takes";
          return ok = false;
        }
        std::vector<uint8_t> contents(static_cast<size_t>(size));
        uint32_t got = 0;
        if (file->Read(0, contents.data(), static_cast<uint32_t>(size), &got) != DosError::kNone) {
          *error = "cannot read " + where + entry.name;
          return ok = false;
        }
        contents.resize(got);
        *copied += contents.size();
        to->AddFile(where + entry.name, std::move(contents), entry);
        return true;
      });
  if (listed != DosError::kNone) {
    *error = "cannot list the folder " + (where.empty() ? std::string(".") : where);
    return false;
  }
  if (!ok) return false;
  for (const std::string& name : subfolders) {
    std::vector<std::string> path = folder;
    path.push_back(name);
    if (!CopyFolder(from, to, path, limit_bytes, copied, error)) return false;
  }
  return true;
}

}  // namespace

bool CopyIntoMemory(Drive& from, MemoryDrive* to, uint64_t limit_bytes, std::string* error) {
  uint64_t copied = 0;
  return CopyFolder(from, to, {}, limit_bytes, &copied, error);
}

}  // namespace vpc::dos
