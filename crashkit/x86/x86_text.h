// The text form of one decoded instruction, for the listing composer.
#pragma once
#include <string>

#include "x86_disassembly.h"

namespace crashkit {

// The instruction line (address column optional); with mnemonicOnly the
// operands are left out (the listing then writes its own).
std::string FormatInstruction(const TInstructionInfo& info, const TOperandDetails& details, bool withAddress,
                              bool mnemonicOnly = false);

// The column where operands begin, address included.
constexpr size_t kInstructionOperandColumn = 19;

}  // namespace crashkit
