#pragma once
// Directive handlers that live outside directives.cpp, for the directive
// table: the section, placement and bank-selection directives
// (sections.cpp), the data and storage directives (data.cpp) and the
// configuration directives (config.cpp). Each takes (label, operand).

#include <cstdint>
#include <string>

namespace harnex {

using HandlerArgs = const std::string&;

// sections.cpp
void DirCode(HandlerArgs label, HandlerArgs operand);
void DirCodePack(HandlerArgs label, HandlerArgs operand);
void DirIdata(HandlerArgs label, HandlerArgs operand);
void DirIdataAcs(HandlerArgs label, HandlerArgs operand);
void DirUdata(HandlerArgs label, HandlerArgs operand);
void DirUdataAcs(HandlerArgs label, HandlerArgs operand);
void DirUdataOvr(HandlerArgs label, HandlerArgs operand);
void DirUdataShr(HandlerArgs label, HandlerArgs operand);
void DirAccessOvr(HandlerArgs label, HandlerArgs operand);
void DirOrg(HandlerArgs label, HandlerArgs operand);
void DirExtern(HandlerArgs label, HandlerArgs operand);
void DirGlobal(HandlerArgs label, HandlerArgs operand);
void DirBanksel(HandlerArgs label, HandlerArgs operand);
void DirBankisel(HandlerArgs label, HandlerArgs operand);
void DirPagesel(HandlerArgs label, HandlerArgs operand);
void DirPageselw(HandlerArgs label, HandlerArgs operand);

// data.cpp
void DirDb(HandlerArgs label, HandlerArgs operand);
void DirDw(HandlerArgs label, HandlerArgs operand);
void DirDa(HandlerArgs label, HandlerArgs operand);
void DirDe(HandlerArgs label, HandlerArgs operand);
void DirDt(HandlerArgs label, HandlerArgs operand);
void DirFill(HandlerArgs label, HandlerArgs operand);
void DirRes(HandlerArgs label, HandlerArgs operand);
void ResetDataPass();  // at each pass start: no FILL or RES words placed yet

// config.cpp
void DirConfig(HandlerArgs label, HandlerArgs operand);
void DirConfigWord(HandlerArgs label, HandlerArgs operand);  // __CONFIG, __FUSES
void DirIdlocs(HandlerArgs label, HandlerArgs operand);
void InitConfigState();

// directives.cpp: the shared list routine of CONSTANT, VARIABLE, LOCAL,
// EXTERN and GLOBAL.
void SymbolListDirective(const std::string& operand, uint8_t kind);

}  // namespace harnex
