#pragma once
// Expression trees: TExpToken is at the same time a lexical token, a tree node
// and a value. Every node comes from a pool of spare nodes (one per thread).
//
// Ownership
// ---------
//  * A node owns its operands (FirstOperand, SecondOperand, ThirdOperand) and
//    its arguments. They are held as TExpTokenPtr, a unique_ptr whose deleter
//    hands the node back to the pool, so every subtree has exactly one owner
//    and is released exactly once: releasing a node releases everything it
//    still owns.
//  * Parent, SourceCursor, SourceTable and SubQuery are plain references and
//    never owned (SubQuery belongs to the SQL statement that made it).
//  * Assign copies a node's own contents only. It never touches the operand
//    and argument links of either node, so two nodes can never come to share
//    a subtree. Whoever needs the links copies them (CopyExpressionTree) or
//    moves them (TExpToken::TakeLinks).
//  * Evaluation results are fresh nodes without links; the caller owns them.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace korund {

// What nodes point to in the layers above; declared only.
class TDataCursor;   // engine/cursor/datacursor.h
class TDataQuery;    // engine/sql
class TSourceTable;  // engine/sql

class TExpToken;
class TExpConstantList;  // engine/cursor/expconstants.h

// Hands a node (and whatever it still owns) back to the pool.
struct TExpTokenRelease {
    void operator()(TExpToken* node) const noexcept;
};
using TExpTokenPtr = std::unique_ptr<TExpToken, TExpTokenRelease>;

// Node kinds.
enum TExpKind : uint8_t {
    ekNone = 0,
    ekUnary = 1,
    ekBinary = 2,
    ekStringCompare = 3,  // comparison with prefix length and case option (filters only)
    ekColumn = 4,
    ekConstant = 5,       // also a statement parameter
    ekSubSelect = 6,
    ekFunction = 10,      // function or aggregate call
    ekPredicate = 12,     // LIKE, IN, BETWEEN and their NOT forms
};

// Operator, predicate and function codes.
enum TExpCode : uint8_t {
    ecNone = 0,
    ecIsNullTest = 1,     // unary IS NULL test (never built by the parser)
    ecIsNotNullTest = 2,  // unary IS NOT NULL test
    ecEqual = 3,
    ecNotEqual = 4,
    ecGreater = 5,
    ecLess = 6,
    ecGreaterEqual = 7,
    ecLessEqual = 8,
    ecNot = 9,
    ecAnd = 10,
    ecOr = 11,
    ecNegate = 15,
    ecUnaryPlus = 16,
    ecAdd = 17,
    ecSubtract = 18,
    ecMultiply = 19,
    ecDivide = 20,
    ecSum = 23,
    ecRunSum = 24,
    ecCount = 25,
    ecMin = 26,
    ecMax = 27,
    ecAvg = 28,
    ecLike = 32,
    ecInList = 33,
    ecInSelect = 34,
    ecUpper = 36,
    ecLower = 37,
    ecBetween = 41,
    ecNotBetween = 42,
    ecNotLike = 43,
    ecNotInList = 44,
    ecNotInSelect = 45,
    ecSubstring = 46,
    ecReplace = 47,
    ecPos = 48,
    ecOccurs = 49,
    ecTrimLeading = 50,
    ecTrimTrailing = 51,
    ecTrimBoth = 52,
    ecLength = 53,
    ecCast = 54,
    ecExtractYear = 55,
    ecExtractMonth = 56,
    ecExtractWeek = 57,
    ecExtractDay = 58,
    ecExtractDayOfWeek = 59,
    ecExtractDayOfYear = 60,
    ecExtractHour = 61,
    ecExtractMinute = 62,
    ecExtractSecond = 63,
    ecIf = 64,
    ecCoalesce = 65,
    ecIfNull = 66,
    ecAbs = 67,
    ecRound = 68,
    ecTextSearch = 69,
    ecTextOccurs = 70,
    ecLastAutoInc = 71,
    ecIdentCurrent = 72,
};

inline bool IsComparisonCode(uint8_t code) { return code >= ecEqual && code <= ecLessEqual; }
inline bool IsAggregateCode(uint8_t code) { return code >= ecSum && code <= ecAvg; }

// Size of a fresh value buffer and the step in which buffers grow.
inline constexpr int32_t ExpValueBlock = 256;
// Longest column and table name a node keeps.
inline constexpr size_t MaxExpNameLength = 255;

class TExpToken {
public:
    TExpToken();
    ~TExpToken();
    TExpToken(const TExpToken&) = delete;
    TExpToken& operator=(const TExpToken&) = delete;

    // Resets the node for reuse: every field to its initial value, a fresh
    // zero-filled 256-byte value buffer, links released, arguments emptied.
    void Clear();
    // Copies the node's own contents (texts, kind, code, optimiser fields,
    // names, references, the whole value buffer, flags, type, size, scale,
    // the constant group and Parent). Operand and argument links of both
    // nodes are left as they are; ThirdOperand, offsets and positions are
    // not copied.
    void Assign(const TExpToken& source);
    // Moves the operand and argument links of source to this node (this
    // node's own links are released first). Source is left without links.
    void TakeLinks(TExpToken& source);
    // Releases the operands and arguments this node owns.
    void ReleaseLinks();

    // DataSize := size; the buffer grows to the next multiple of 256 bytes
    // (never shrinks); new bytes are zero.
    void SetDataSize(int32_t size);
    // Grows the buffer to hold at least `size` bytes without changing DataSize.
    void ReserveValue(int32_t size);
    int32_t ValueCapacity() const { return static_cast<int32_t>(Value.size()); }
    uint8_t* ValueData() { return Value.data(); }
    const uint8_t* ValueData() const { return Value.data(); }
    // Zero-fills the value buffer.
    void ClearValue() { std::memset(Value.data(), 0, Value.size()); }

    // Argument n counted from 0; nullptr when n is not below the count.
    TExpToken* GetArgument(size_t index) const {
        return index < Arguments.size() ? Arguments[index].get() : nullptr;
    }
    // Stores an argument (releasing one already at that index), growing the
    // list with empty entries when the index lies beyond its end.
    void SetArgument(size_t index, TExpTokenPtr node);
    size_t ArgumentCount() const { return Arguments.size(); }

    // Node comparison used by tree equality.
    bool ContentsEqual(const TExpToken& other) const;

    void MirrorComparison();   // 5<->6, 7<->8; other codes stay
    void SwapOperands();       // FirstOperand <-> SecondOperand
    void ReverseComparison();  // MirrorComparison then SwapOperands

    // Typed access to the stored form at the start of the value buffer.
    template <class T>
    T Get() const {
        T v;
        std::memcpy(&v, Value.data(), sizeof(T));
        return v;
    }
    template <class T>
    void Put(T v) {
        std::memcpy(Value.data(), &v, sizeof(T));
    }
    // The string value up to its terminating zero (at most DataSize and the
    // buffer's capacity).
    std::string_view AsString() const;
    // A zero-terminated string value; DataSize = length + 1.
    void SetString(std::string_view text);

    // Sets ColumnName / TableName, cut to 255 characters.
    void SetColumnName(std::string_view name);
    void SetTableName(std::string_view name);

    std::string Text;
    uint8_t Kind = ekNone;
    uint8_t Code = ecNone;
    uint8_t OptimizeLevel = 0;
    uint8_t OptimizeFlag = 0;
    int32_t EstimatedCount = -1;
    int32_t EstimatedCost = -1;
    int32_t Depth = 0;
    uint8_t PlanFlag = 0;
    std::string ColumnName;
    uint16_t FieldNumber = 0;
    std::string TableName;
    // The table cursor a column, TEXTSEARCH or TEXTOCCURS node reads from.
    TDataCursor* SourceCursor = nullptr;  // not owned
    // In SQL: the source table a column, LASTAUTOINC or IDENT_CURRENT node
    // reads from.
    TSourceTable* SourceTable = nullptr;  // not owned
    TDataQuery* SubQuery = nullptr;       // not owned (the statement owns it)
    bool IsNull = false;
    bool IsParameter = false;
    int32_t PrefixLength = 0;
    bool CaseInsensitive = false;
    uint8_t DataType = 0;
    uint8_t SubType = 0;
    int32_t DataSize = 0;
    uint8_t Scale = 0;
    bool FromConstant = false;
    uint8_t ConstantType = 0;
    uint8_t ConstantSubType = 0;
    int32_t ConstantSize = 0;
    uint8_t ConstantScale = 0;
    TExpToken* Parent = nullptr;  // not owned
    TExpTokenPtr FirstOperand;
    TExpTokenPtr SecondOperand;
    TExpTokenPtr ThirdOperand;
    std::vector<TExpTokenPtr> Arguments;
    // An IN list's constants after its first argument, when the parser
    // keeps them together (shared by copies; never changed). Assign copies
    // it, ReleaseLinks drops it, TakeLinks moves it.
    std::shared_ptr<const TExpConstantList> Constants;
    int32_t FirstOffset = 0;
    int32_t SecondOffset = 0;
    int32_t ThirdOffset = 0;
    int32_t ArgumentsOffset = 0;
    int32_t WritePosition = 0;
    int32_t ReadPosition = 0;

private:
    friend class TExpTokenStack;
    // Clear's reset of the fields Assign does not copy, and of value bytes
    // beyond the source's capacity.
    void ResetForCopy(const TExpToken& source);
    // Clear of a node without links (a spare one: Put released them).
    void ResetFields();
    std::vector<uint8_t> Value;  // capacity bytes, a multiple of 256
};

// A pool of spare nodes: at most 256 are kept. Every thread has its own
// (ExpTokenPool), so taking and giving back a node takes no lock; a node
// made by one thread and released by another goes to the other's pool.
class TExpTokenStack {
public:
    static constexpr size_t Capacity = 256;
    // keep = false: a pool that keeps no node (every Get makes one, every Put
    // frees it).
    explicit TExpTokenStack(bool keep = true);
    ~TExpTokenStack();
    TExpTokenStack(const TExpTokenStack&) = delete;
    TExpTokenStack& operator=(const TExpTokenStack&) = delete;
    // A cleared node: the last pooled one, or a new one when the pool is empty.
    TExpToken* Get();
    // The same node as Get followed by Assign(source), without clearing
    // first what the copy overwrites.
    TExpToken* GetCopy(const TExpToken& source);
    // Pools the node (releasing what it still owns first), or frees it when the
    // pool is full; the variable is set to nullptr. Nothing for nullptr.
    void Put(TExpToken*& node);
    // Frees every pooled node.
    void Clear();
    size_t Count() const;

private:
    bool Keep;
    std::vector<TExpToken*> Free;
};

// The calling thread's pool. It is made on the thread's first use and freed
// when the thread ends (nodes released after that are freed one by one);
// engine shutdown empties the pool of the thread that runs it with Clear.
TExpTokenStack& ExpTokenPool();

// A cleared node from the pool.
TExpTokenPtr AllocExpToken();
// AllocExpToken followed by Assign(source).
TExpTokenPtr AllocExpTokenCopy(const TExpToken& source);
// Hands the node (and its subtree) back to the pool and clears the variable.
void ReleaseExpToken(TExpTokenPtr& node);
// The same for a whole tree.
void FreeExpressionTree(TExpTokenPtr& tree);
// Deep copy; nullptr gives nullptr.
TExpTokenPtr CopyExpressionTree(const TExpToken* tree);

// Tree utilities.
bool IsOrNode(const TExpToken* node);
bool IsAndNode(const TExpToken* node);
bool IsNegatedNode(const TExpToken* node);
bool ExpressionReferencesColumns(const TExpToken* node);
bool ContainsAggregate(const TExpToken* node);
TExpToken* FindColumnReference(TExpToken* node);
uint8_t AggregateFunctionCode(std::string_view name);
bool IsUpperCall(const TExpToken* node);
bool IsCaseFoldedColumn(const TExpToken* node);
bool IsTextSearchCall(const TExpToken* node);
// Puts b where a hung under a's parent and a where b hung under b's parent.
// Both must have a parent holding them as first or second operand. Parents
// are not updated.
void ExchangeExpressionNodes(TExpToken* a, TExpToken* b);
bool ExpressionTreesEqual(const TExpToken* a, const TExpToken* b);

// A readable form of a tree for logs and tests: (kind:code text ...) with
// the node's type; see the implementation for the exact shape.
std::string FormatExpressionTree(const TExpToken* node);

}  // namespace korund
