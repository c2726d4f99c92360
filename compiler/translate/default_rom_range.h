#pragma once
// The range that program-memory objects, functions and pointers into program
// memory get when the source does not say: near (16-bit addresses) in the
// small memory model, far (24-bit) in the large one.

// Stores the range (NEAR_RANGE or FAR_RANGE); set while the options are read.
void set_default_rom_range(int range);

// The stored range; NEAR_RANGE until set.
int get_default_rom_range();
