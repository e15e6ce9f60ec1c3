// The byte the update server XORs over every byte of an ET 0 / ET 1 file.
// It is part of the server's file format, not a secret; it must equal the value
// the real server uses. Nothing else in the code or the tests may assume its value.
#pragma once

constexpr unsigned char kServerXorByte = 0x5A;
