// Holds every #include of the product code to the folder order of layers.txt: no folder
// reaches up or sideways past what its line allows, the order has no cycle, and no
// product file includes the tests or the benchmarks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kRoot = VORK_SOURCE_DIR;
const char* const kProductFolders[] = {"platform", "winlib", "command", "shell",    "vpc",
                                       "tools",    "app",    "web",     "dosbuild", "magazine"};

using Matrix = std::map<std::string, std::set<std::string>>;

// "FOLDER: BELOW..." lines; `error` gets what is wrong with the file.
Matrix ReadMatrix(const fs::path& path, std::string* error) {
  Matrix matrix;
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read " + path.string();
    return matrix;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) {
      *error += path.filename().string() + ":" + std::to_string(number) + ": no colon\n";
      continue;
    }
    const std::string folder = line.substr(0, colon);
    if (matrix.count(folder) != 0) {
      *error += path.filename().string() + ":" + std::to_string(number) + ": " + folder +
                " is listed twice\n";
    }
    std::istringstream below(line.substr(colon + 1));
    std::set<std::string>& entry = matrix[folder];
    for (std::string name; below >> name;) entry.insert(name);
  }
  return matrix;
}

// The folder a file of the tree belongs to: vpc/NAME and tools/NAME (the files directly
// in vpc/ are the folder vpc), else the top-level folder; tests and bench included.
std::string FolderOf(const std::string& relative) {
  const size_t first = relative.find('/');
  if (first == std::string::npos) return "";
  const std::string top = relative.substr(0, first);
  if (top != "vpc" && top != "tools") return top;
  const size_t second = relative.find('/', first + 1);
  if (second == std::string::npos) return top;
  return relative.substr(0, second);
}

// Every folder `folder` may include: itself and all it reaches through the matrix.
// Names a folder that can reach itself in `cycle`.
std::set<std::string> Reach(const Matrix& matrix, const std::string& folder, std::string* cycle) {
  std::set<std::string> seen{folder};
  std::vector<std::string> todo{folder};
  while (!todo.empty()) {
    const std::string at = todo.back();
    todo.pop_back();
    auto row = matrix.find(at);
    if (row == matrix.end()) continue;
    for (const std::string& below : row->second) {
      if (below == folder) *cycle = folder;
      if (seen.insert(below).second) todo.push_back(below);
    }
  }
  return seen;
}

struct Include {
  std::string file;  // relative to the root
  int line;
  std::string target;
};

// The file a line includes with quotes, or "" for any other line.
std::string QuotedInclude(const std::string& line) {
  size_t at = line.find_first_not_of(" \t");
  if (at == std::string::npos || line[at] != '#') return "";
  at = line.find_first_not_of(" \t", at + 1);
  if (at == std::string::npos || line.compare(at, 7, "include") != 0) return "";
  at = line.find_first_not_of(" \t", at + 7);
  if (at == std::string::npos || line[at] != '"') return "";
  const size_t end = line.find('"', at + 1);
  return end == std::string::npos ? "" : line.substr(at + 1, end - at - 1);
}

std::vector<Include> ProductIncludes() {
  std::vector<Include> found;
  for (const char* top : kProductFolders) {
    if (!fs::exists(kRoot / top)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(kRoot / top)) {
      if (!entry.is_regular_file()) continue;
      const std::string ext = entry.path().extension().string();
      if (ext != ".h" && ext != ".cpp" && ext != ".hpp" && ext != ".inc") continue;
      const std::string relative = fs::relative(entry.path(), kRoot).generic_string();
      std::ifstream in(entry.path());
      std::string text;
      int number = 0;
      while (std::getline(in, text)) {
        ++number;
        const std::string target = QuotedInclude(text);
        if (!target.empty()) found.push_back({relative, number, target});
      }
    }
  }
  return found;
}

TEST(Layering, TheMatrixHasALineForEveryFolderItNamesAndNoCycle) {
  std::string error;
  const Matrix matrix = ReadMatrix(kRoot / "tests/layering/layers.txt", &error);
  ASSERT_EQ(error, "");
  for (const auto& [folder, below] : matrix) {
    for (const std::string& name : below) {
      EXPECT_EQ(matrix.count(name), 1u) << folder << " names " << name << ", which has no line";
    }
    std::string cycle;
    Reach(matrix, folder, &cycle);
    EXPECT_EQ(cycle, "") << folder << " reaches itself through the matrix";
  }
}

TEST(Layering, EveryIncludeOfTheProductCodeGoesDownTheMatrix) {
  std::string error;
  const Matrix matrix = ReadMatrix(kRoot / "tests/layering/layers.txt", &error);
  ASSERT_EQ(error, "");
  std::map<std::string, std::set<std::string>> reach;
  std::set<std::string> unlisted;
  std::vector<std::string> wrong;
  const std::vector<Include> includes = ProductIncludes();
  ASSERT_FALSE(includes.empty()) << "no product sources under " << kRoot;
  for (const Include& include : includes) {
    const std::string from = FolderOf(include.file);
    const std::string where = include.file + ":" + std::to_string(include.line) + ": ";
    if (matrix.count(from) == 0) {
      unlisted.insert(from);
      continue;
    }
    const std::string to_top = include.target.substr(0, include.target.find('/'));
    if (to_top == "tests" || to_top == "bench") {
      wrong.push_back(where + "product code includes " + include.target);
      continue;
    }
    // Only the tree's own files: system and library headers, and files the build makes.
    if (!fs::exists(kRoot / include.target)) continue;
    const std::string to = FolderOf(include.target);
    if (to.empty() || to == from) continue;
    if (reach.count(from) == 0) {
      std::string cycle;
      reach[from] = Reach(matrix, from, &cycle);
    }
    if (reach[from].count(to) == 0) {
      wrong.push_back(where + from + " includes " + include.target + " of " + to);
    }
  }
  for (const std::string& folder : unlisted) {
    ADD_FAILURE() << "the folder " << folder << " has no line in tests/layering/layers.txt";
  }
  std::string all;
  for (const std::string& line : wrong) all += line + "\n";
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " includes against the layers:\n" << all;
}

}  // namespace
