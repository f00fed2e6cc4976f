// Writing the builder's program file so that nothing but that file ever changes: the
// bytes go to a new file of a unique name beside the output, which then takes the
// output's name in one rename.
#ifndef VORK_TOOLS_ARTICLE_OUTPUT_H_
#define VORK_TOOLS_ARTICLE_OUTPUT_H_

#include <cstdint>
#include <string>
#include <vector>

namespace article {

// Writes `bytes` as `output`. Refuses an output that is a device, FIFO, socket, directory
// or symbolic link, or the same file as `source`; an existing regular output is replaced
// and keeps its permissions. On failure returns false with a message naming the output,
// and every file it did not make is as it was.
bool WriteOutput(const std::string& source, const std::string& output,
                 const std::vector<uint8_t>& bytes, std::string* error);

}  // namespace article

#endif  // VORK_TOOLS_ARTICLE_OUTPUT_H_
