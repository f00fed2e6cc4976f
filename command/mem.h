// MEM: the interpreter's report of memory, in the layout of MS-DOS 6's MEM without
// switches. It reads the figures from DOS's memory chain and from the BIOS and the
// memory drivers' own services.
#ifndef VORK_COMMAND_MEM_H_
#define VORK_COMMAND_MEM_H_

namespace command {

// Writes the report to standard output.
void MemReport();

}  // namespace command

#endif  // VORK_COMMAND_MEM_H_
