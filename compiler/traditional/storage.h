#pragma once
// Storage of the non-extended program's data: the default range of each
// memory location, which the memory-model and access-RAM options set.

// Sets the range (NEAR_RANGE or FAR_RANGE) that objects in the location
// (RAM_LOC or ROM_LOC) get when the source gives none. Any other location
// is an internal error.
void set_default_range(int location, int range);

// The default range of a location, checked the same way.
int trnGetDefaultRange(int location);
