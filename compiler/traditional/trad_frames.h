#pragma once
// The non-extended program's function frames, argument pops, stack
// reservations, calls through pointers and interrupt-context analysis,
// installed into the code generator's shared frame, call and interrupt
// code (codegen_variant).

void trad_install_frames();
