#pragma once
// Field type and subtype codes as stored in the field descriptor.
#include <cstdint>

namespace korund {

enum FieldType : uint8_t {
    ftNone = 0,
    ftString = 1,
    ftDate = 2,
    ftBlob = 3,
    ftBoolean = 4,
    ftSmallInt = 5,
    ftInteger = 6,
    ftFloat = 7,
    ftBCD = 8,
    ftBytes = 9,
    ftTime = 10,
    ftTimeStamp = 11,
    ftWord = 12,
    ftUInt32 = 13,
    ftExtended = 14,
    ftVarBytes = 15,
    ftLockInfo = 16,
    ftCursor = 17,
    ftLargeInt = 18,
    ftUInt64 = 19,
    ftADT = 20,
    ftArray = 21,
    ftReference = 22,
    ftTable = 23,
};

enum FieldSubType : uint8_t {
    fstNone = 0,
    fstMoney = 21,
    fstMemo = 22,
    fstBinary = 23,
    fstFmtMemo = 24,
    fstOLEObj = 25,
    fstGraphic = 26,
    fstDBSOLEObj = 27,
    fstTypedBinary = 28,
    fstAutoInc = 29,
    fstFixedChar = 31,
    fstWideString = 32,
};

// Offset between a day number (day 1 = 1 January of year 1) and a date serial
// (day 0 = 30 December 1899).
inline constexpr int32_t DateSerialToDayNumber = 693594;
inline constexpr double MillisecondsPerDay = 86400000.0;

}  // namespace korund
