#pragma once
// The object writer: turns the module's master symbol list and the output
// code of its code sections into one relocatable object file.

// Writes the object file `name` of the module, unless an error has been
// counted by the end of the writer's walks. The writer's state is released
// in every case, also when a fatal message abandons the run. False when the
// object was opened but could not be written whole (a full disk): its
// message, with the system's reason, has been printed and no error counted.
bool emit_write_object_file(const char* name);
