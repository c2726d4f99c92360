#pragma once
// The one rule every program follows before it writes, replaces or removes a
// file: the file must be an output of this run and not one of its inputs.
// Files are compared by device and inode, so two spellings of one file (a
// relative and an absolute name, a hard or symbolic link) are the same file.
//
// A program notes each file it reads as an input. Claiming a name as an
// output refuses it when it is an input noted so far; removing a file is
// allowed only for a name this run claimed, that is a regular file and no
// input. An output that is not a regular file (a character device, a FIFO)
// is written straight through, never renamed over or removed.

#include <string>

namespace platform {

// Records `name` as a file this run reads. A name that does not exist is
// ignored: a file that is not there cannot be lost.
void note_input_file(const std::string& name);

// Records the file that standard input reads, when it is a regular file
// (`prog < file`), as a file this run reads: it has no name on the command
// line, but an output written over it would lose it all the same.
void note_standard_input();

// Forgets `name` as an input: for a file that the run reads in order to
// rewrite it as its own output (a library updated in place).
void release_input_file(const std::string& name);

// Whether `name` is the same file as an input noted so far.
bool is_input_file(const std::string& name);

enum class OutputTarget {
  file,     // missing, or a regular file: written beside and renamed into place
  special,  // an existing file that is not a regular file: written through
  input,    // the same file as an input: refused
  other_output,  // the file an output claimed under another name lands in: refused
};

// Checks `name` as an output of this run and, unless it is refused,
// records it as one. A name that leads (through links or "..") to where an
// output claimed under another name lands is refused as well: two outputs
// in one file would lose one of them.
OutputTarget claim_output_file(const std::string& name);

// Removes `name` when this run claimed it as an output and it is a regular
// file that is no input and not write-protected; true when it was removed.
// A name that is a symbolic link is kept: the file it leads to goes.
bool remove_output_file(const std::string& name);

// Whether `name` is an existing file whose permission bits deny the caller
// writing: the owner's bits when the caller owns it, else the group's when
// the caller is in its group, else the others'. The bits decide even for
// the superuser, so a file its owner protected is kept as `rm` keeps it
// without asking.
bool is_write_protected(const std::string& name);

// Whether two outputs named `a` and `b` would be written over each other:
// the same full path, two existing names with the same device and inode
// (links included), or names that lead to one place once links are
// followed, also where that file does not exist yet (a dangling link, a
// "dir/../name" through a linked directory). A device or FIFO, which is
// written through, never counts: writing it twice loses nothing.
bool same_output_file(const std::string& a, const std::string& b);

// Where writing `name` would put the file: the existing directory part
// resolved by realpath, and a final component that is a symbolic link
// (dangling or not) followed to its target, link after link up to a bound.
// The name in full-path form when its directory does not exist.
std::string resolved_output_path(const std::string& name);

// The permission bits a regular file had when this run first claimed it as
// an output; false when it did not exist then. A file the run removes
// early and writes again later (the compiler's object) gets them back.
bool claimed_output_mode(const std::string& name, unsigned& mode);

// Forgets every input and output: for a program that makes several runs
// (the assembler's window).
void forget_run_files();

}  // namespace platform
