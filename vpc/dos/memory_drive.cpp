// Z:, a drive in memory. Files are shared by their open handles, so a file deleted while
// open stays readable through the handle, as on DOS until the handle is closed.
#include <algorithm>

#include "vpc/dos/drive.h"

namespace vpc::dos {

namespace {

class MemoryFile : public FileObject {
 public:
  MemoryFile(std::shared_ptr<std::vector<uint8_t>> data, bool writable)
      : data_(std::move(data)), writable_(writable) {}

  DosError Read(uint32_t position, uint8_t* buffer, uint32_t count, uint32_t* got) override {
    *got = 0;
    if (position >= data_->size()) return DosError::kNone;
    *got = std::min<uint32_t>(count, static_cast<uint32_t>(data_->size() - position));
    std::copy_n(data_->begin() + position, *got, buffer);
    return DosError::kNone;
  }
  DosError Write(uint32_t position, const uint8_t* buffer, uint32_t count) override {
    if (!writable_) return DosError::kAccessDenied;
    if (data_->size() < static_cast<size_t>(position) + count) data_->resize(position + count);
    std::copy_n(buffer, count, data_->begin() + position);
    return DosError::kNone;
  }
  uint32_t Size() override { return static_cast<uint32_t>(data_->size()); }
  DosError Truncate(uint32_t size) override {
    if (!writable_) return DosError::kAccessDenied;
    data_->resize(size);
    return DosError::kNone;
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
  std::shared_ptr<std::vector<uint8_t>> data_;
  bool writable_;
  uint16_t time_ = 0;
  uint16_t date_ = (14 << 9) | (3 << 5) | 1;
};

}  // namespace

MemoryDrive::MemoryDrive(Root root) : root_(root) {}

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
  node.data = std::make_shared<std::vector<uint8_t>>(std::move(contents));
  nodes_[name] = node;
}

void MemoryDrive::AddFile(const std::vector<std::string>& path, std::vector<uint8_t> contents,
                          uint16_t time, uint16_t date) {
  Node node;
  node.data = std::make_shared<std::vector<uint8_t>>(std::move(contents));
  node.time = time;
  node.date = date;
  nodes_[Key(path)] = node;
}

void MemoryDrive::AddFolder(const std::string& name) {
  Node node;
  node.directory = true;
  nodes_[name] = node;
}

size_t MemoryDrive::file_count() const {
  return static_cast<size_t>(std::count_if(nodes_.begin(), nodes_.end(),
                                           [](const auto& n) { return !n.second.directory; }));
}

// Files may be made only inside a folder, never in the root.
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
  info->size = node.data ? static_cast<uint32_t>(node.data->size()) : 0;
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
  if (!MayCreate(path)) return DosError::kAccessDenied;
  std::string key = Key(path);
  auto it = nodes_.find(key);
  if (it != nodes_.end()) {
    if (exclusive) return DosError::kFileExists;
    if (it->second.directory || it->second.read_only) return DosError::kAccessDenied;
    it->second.data->clear();
  } else {
    Node node;
    node.data = std::make_shared<std::vector<uint8_t>>();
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
  if (it->second.directory || it->second.read_only) return DosError::kAccessDenied;
  e = Parent(to);
  if (e != DosError::kNone) return e;
  if (!MayCreate(to) || nodes_.count(Key(to)) != 0) return DosError::kAccessDenied;
  Node node = it->second;
  nodes_.erase(it);
  nodes_.emplace(Key(to), node);
  return DosError::kNone;
}

DosError MemoryDrive::MakeDirectory(const std::vector<std::string>& path) {
  if (root_ != Root::kWritable || !MayCreate(path)) return DosError::kAccessDenied;
  DosError e = Parent(path);
  if (e != DosError::kNone) return e;
  if (nodes_.count(Key(path)) != 0) return DosError::kAccessDenied;
  Node node;
  node.directory = true;
  nodes_.emplace(Key(path), node);
  return DosError::kNone;
}

DosError MemoryDrive::RemoveDirectory(const std::vector<std::string>& path) {
  EntryInfo info;
  DosError e = Stat(path, &info);
  if (e != DosError::kNone || (info.attributes & kAttrDirectory) == 0)
    return DosError::kPathNotFound;
  if (root_ != Root::kWritable) return DosError::kAccessDenied;
  std::vector<EntryInfo> inside;
  if (List(path, &inside) != DosError::kNone || !inside.empty()) return DosError::kAccessDenied;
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
  if (path.size() < 2) return DosError::kAccessDenied;  // the root's files stay as they are
  it->second.read_only = read_only;
  return DosError::kNone;
}

}  // namespace vpc::dos
