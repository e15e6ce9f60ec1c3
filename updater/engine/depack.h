// The packed stream of the product data file (an aPLib-style LZ stream without a
// header): a bounded decoder, and a packer that writes literals only (for building
// product data files).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr size_t kDepackError = static_cast<size_t>(-1);

// Unpacks `source` (sourceLength bytes) into `destination` (room for `capacity`
// bytes). Returns the number of bytes written, or kDepackError when the input ends
// early, the output would pass `capacity`, or a match reaches before the start of the
// output. Never reads or writes outside either buffer. Input after the end marker is
// ignored.
size_t ApDepack(const void* source, size_t sourceLength, void* destination, size_t capacity);

// A stream that unpacks to exactly `data` (at least one byte; empty for no bytes).
std::vector<uint8_t> ApPackLiterals(const void* data, size_t length);
