#pragma once

// The check behind the message reader's fuzz target, shared with the test that replays the
// kept corpus.

#include <cstddef>
#include <cstdint>
#include <string>

namespace msg2mbx::fuzz {

// Reads `data` as a message file in every way the export and the line API use the reader, and
// compares each result with the reference model; then runs two such files through the export's
// loop, whole, with a mailbox that fills up and with a read that fails, against the model that
// reads whole lines and writes each on its own (fault_model.h). The first four bytes choose the
// sizes (reader buffers; where a short write cuts the copy, where the mailbox is full, and the
// mailbox writer's capacity; how many lines are read one by one before a copy, and where a read
// fails); the rest is the file. Returns "" when everything agrees, otherwise what differed.
std::string CheckReader(const std::uint8_t* data, std::size_t size);

}  // namespace msg2mbx::fuzz
