#include "vpc/dos/names.h"

#include <ctime>

namespace vpc::dos {

namespace {

bool IsNameChar(unsigned char ch, bool wildcards) {
  if (ch <= 0x20 || ch >= 0x7F) return false;
  if (ch == '?' || ch == '*') return wildcards;
  static const char kRefused[] = "\"+,./:;<=>[\\]|";
  for (const char* p = kRefused; *p != '\0'; ++p) {
    if (ch == static_cast<unsigned char>(*p)) return false;
  }
  return true;
}

char Upper(char ch) {
  return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
}

std::optional<std::string> CheckPart(const std::string& part, size_t limit, bool wildcards,
                                     bool cut) {
  std::string out;
  for (char ch : part) {
    if (!IsNameChar(static_cast<unsigned char>(ch), wildcards)) return std::nullopt;
    if (out.size() < limit) {
      out += Upper(ch);
    } else if (!cut) {
      return std::nullopt;
    }
  }
  return out;
}

std::optional<std::string> Canonical(const std::string& text, bool wildcards, bool cut) {
  size_t dot = text.find('.');
  std::string name = text.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : text.substr(dot + 1);
  if (name.empty() || ext.find('.') != std::string::npos) return std::nullopt;
  std::optional<std::string> n = CheckPart(name, 8, wildcards, cut);
  std::optional<std::string> e = CheckPart(ext, 3, wildcards, cut);
  if (!n || !e) return std::nullopt;
  return e->empty() ? *n : *n + "." + *e;
}

}  // namespace

std::optional<std::string> CanonicalName(const std::string& text, bool wildcards) {
  return Canonical(text, wildcards, true);
}

std::optional<std::string> HostNameAsDos(const std::string& host_name) {
  if (host_name.empty() || host_name[0] == '.') return std::nullopt;
  if (host_name.back() == '.') return std::nullopt;
  return Canonical(host_name, false, false);
}

FcbName ToFcb(const std::string& canonical) {
  size_t dot = canonical.find('.');
  std::string name = canonical.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : canonical.substr(dot + 1);
  auto pad = [](const std::string& part, size_t width) {
    std::string out;
    for (char ch : part) {
      if (out.size() >= width) break;
      if (ch == '*') {
        while (out.size() < width) out += '?';
        break;
      }
      out += ch;
    }
    while (out.size() < width) out += ' ';
    return out;
  };
  return pad(name, 8) + pad(ext, 3);
}

bool FcbMatches(const FcbName& pattern, const FcbName& name) {
  if (pattern.size() != 11 || name.size() != 11) return false;
  for (size_t i = 0; i < 11; ++i) {
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  }
  return true;
}

std::string NameOfFcb(const FcbName& fcb) {
  auto trim = [](std::string part) {
    while (!part.empty() && part.back() == ' ') part.pop_back();
    return part;
  };
  std::string name = trim(fcb.substr(0, 8));
  std::string ext = fcb.size() > 8 ? trim(fcb.substr(8, 3)) : "";
  return ext.empty() ? name : name + "." + ext;
}

DosError ParsePath(const std::string& text, int current_drive,
                   const std::vector<std::string>* current_dirs, bool wildcards, DosPath* out) {
  if (text.size() >= kMaxPath) return DosError::kPathNotFound;
  std::string rest = text;
  DosPath path;
  path.drive = current_drive;
  if (rest.size() >= 2 && rest[1] == ':') {
    char letter = Upper(rest[0]);
    if (letter < 'A' || letter > 'Z') return DosError::kInvalidDrive;
    path.drive = letter - 'A';
    rest = rest.substr(2);
  }
  if (path.drive != kDriveC && path.drive != kDriveZ) return DosError::kInvalidDrive;
  if (rest.empty()) return DosError::kPathNotFound;
  bool absolute = rest[0] == '\\' || rest[0] == '/';
  if (!absolute) path.parts = current_dirs[path.drive];
  std::vector<std::string> components;
  std::string part;
  for (char ch : rest) {
    if (ch == '\\' || ch == '/') {
      components.push_back(part);
      part.clear();
    } else {
      part += ch;
    }
  }
  components.push_back(part);
  for (size_t i = 0; i < components.size(); ++i) {
    const std::string& c = components[i];
    bool last = i + 1 == components.size();
    if (c.empty()) {
      // "\" at the start and a trailing "\" (a directory named as such) are fine;
      // "\\" inside a path is not.
      if (i == 0 || last) continue;
      return DosError::kPathNotFound;
    }
    if (c == ".") continue;
    if (c == "..") {
      if (path.parts.empty()) return DosError::kPathNotFound;
      path.parts.pop_back();
      continue;
    }
    std::optional<std::string> name = CanonicalName(c, wildcards && last);
    if (!name) return DosError::kPathNotFound;
    path.parts.push_back(*name);
  }
  if (!path.parts.empty() && DirectoryLength(path.parts, path.parts.size() - 1) > kMaxDirectory)
    return DosError::kPathNotFound;
  *out = std::move(path);
  return DosError::kNone;
}

std::string PathText(const DosPath& path) {
  std::string text(1, static_cast<char>('A' + path.drive));
  text += ":\\";
  for (size_t i = 0; i < path.parts.size(); ++i) {
    if (i > 0) text += '\\';
    text += path.parts[i];
  }
  return text;
}

size_t DirectoryLength(const std::vector<std::string>& parts, size_t count) {
  size_t length = 0;
  for (size_t i = 0; i < count && i < parts.size(); ++i)
    length += (i > 0 ? 1 : 0) + parts[i].size();
  return length;
}

void DosTimeOf(int64_t unix_seconds, uint16_t* time, uint16_t* date) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm local{};
  localtime_r(&t, &local);
  if (local.tm_year < 80) {
    *time = 0;
    *date = (1 << 5) | 1;
    return;
  }
  int year = local.tm_year - 80;
  if (year > 127) year = 127;
  *date = static_cast<uint16_t>((year << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  *time = static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
}

int64_t UnixTimeOf(uint16_t time, uint16_t date) {
  std::tm local{};
  local.tm_year = 80 + (date >> 9);
  local.tm_mon = ((date >> 5) & 15) - 1;
  local.tm_mday = date & 31;
  local.tm_hour = time >> 11;
  local.tm_min = (time >> 5) & 63;
  local.tm_sec = (time & 31) * 2;
  local.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&local));
}

}  // namespace vpc::dos
