#pragma once
// Operand type rules: which operand types each operator accepts, the type,
// subtype, size and scale of its result, and which types CAST converts.
// Type and operator codes are those of fieldtypes.h and exptoken.h.
#include <cstdint>

#include "engine/cursor/exptoken.h"

namespace korund {

// Type groups.
bool IsNumberType(uint8_t type);   // 5, 6, 7, 8, 12, 18
bool IsIntegerType(uint8_t type);  // 5, 6, 12, 18
bool IsMemoType(uint8_t type, uint8_t subType);          // BLOB with subtype memo
bool IsStringOrMemoType(uint8_t type, uint8_t subType);  // string or memo
bool IsDateTimeType(uint8_t type);                        // date, time, timestamp

// The operand rule of binary operators (also for INSERT and UPDATE values
// against their target columns). Note the argument order: the right
// operand's subtype comes before its type.
bool OperandTypesCompatible(uint8_t code, uint8_t leftType, uint8_t leftSubType, uint8_t rightSubType,
                            uint8_t rightType);
uint8_t BinaryResultType(uint8_t code, uint8_t leftType, uint8_t rightType);
uint8_t BinaryResultSubType(uint8_t code, uint8_t leftType, uint8_t leftSubType, uint8_t rightSubType,
                            uint8_t rightType);
// Sets a binary node's type, subtype, size and scale from its operands.
void SetBinaryResult(TExpToken& node, const TExpToken& left, const TExpToken& right);

bool UnaryOperandAllowed(uint8_t code, uint8_t operandType);
uint8_t UnaryResultType(uint8_t code, uint8_t operandType);
uint8_t UnaryResultSubType(uint8_t code, uint8_t operandSubType);

// a + b, a - b, a * b or a / b by the operator code; false for a division by
// zero, whose result is NULL.
bool FloatArithmetic(uint8_t code, long double a, long double b, long double& result);

bool CastAllowed(uint8_t targetType, uint8_t sourceType);

// Size in expressions of a value of a fixed-size type (strings, bytes and
// BLOBs: 0, their size comes from elsewhere).
int32_t FixedTypeSize(uint8_t type);

}  // namespace korund
