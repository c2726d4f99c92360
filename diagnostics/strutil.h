#pragma once
// Growing strings: zero-terminated heap strings whose capacity is a multiple
// of 512 bytes implied by their length, (length / 512 + 1) * 512. Only strings
// made and grown by strcatdyn have that capacity; free them with std::free.

// Appends `text` to `str` (null starts a new string) and returns the string,
// which may have moved. Running out of memory stops the program.
char* strcatdyn(char* str, const char* text);
