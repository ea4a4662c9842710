/*
 * Builds, recycles, copies, compares and prints the nodes of expression trees. A node comes out of
 * the calling thread's pool through AllocExpToken or AllocExpTokenCopy, is linked to others by
 * owning pointers, and returns through the pointer's deleter, which calls Put and so releases the
 * subtree below it first. Links are dropped on the way into the pool, while the other fields are
 * reset on the way out, so a spare node still carries old contents. The tree functions walk
 * operands and arguments recursively and accept null links. IsNegatedNode and
 * ExchangeExpressionNodes also need correct Parent pointers, which the functions here copy or
 * clear but never work out from the links.
 */
#include "engine/cursor/exptoken.h"

#include <algorithm>
#include <charconv>

#include "engine/cursor/expconstants.h"
#include "engine/storage/engine.h"
#include "engine/storage/fieldtypes.h"

namespace korund {

namespace {

// Folds ASCII letters only, without regard to locale; bytes above 127 must match exactly. The
// casts to unsigned char keep such bytes from turning negative where char is signed.
bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

// Rounds up by integer division: 256 gives 511 / 256 = 1 block, so 256 bytes, and 257 gives 512 /
// 256 = 2 blocks, so 512. Zero and negative sizes still give one block, so a buffer is never
// empty.
int32_t RoundUpToBlock(int32_t size) {
    if (size <= 0) return ExpValueBlock;
    return ((size + ExpValueBlock - 1) / ExpValueBlock) * ExpValueBlock;
}

}  // namespace

// Put takes the pointer by reference and nulls it, which here affects just this parameter. The
// node goes to the pool of the thread that releases it, whichever thread made it.
void TExpTokenRelease::operator()(TExpToken* node) const noexcept {
    ExpTokenPool().Put(node);
}

// The other fields start from their initialisers in the class. ResetFields must set the same
// values, or a recycled node would differ from a new one; a new field therefore belongs there too,
// and in either Assign or ResetForCopy.
TExpToken::TExpToken() : Value(ExpValueBlock, 0) {}

TExpToken::~TExpToken() = default;

// Each reset runs the deleter, so a whole subtree goes back to the pool from here. Constants is
// shared, so dropping it gives up just this node's share. Arguments keeps its allocated storage
// for the node's next use.
void TExpToken::ReleaseLinks() {
    FirstOperand.reset();
    SecondOperand.reset();
    ThirdOperand.reset();
    for (auto& arg : Arguments) arg.reset();
    Arguments.clear();
    Constants.reset();
}

void TExpToken::Clear() {
    ReleaseLinks();
    ResetFields();
}

// Leaves the operands, Arguments and Constants alone, so they must have been released before:
// Clear does it just ahead of the call, and for spare nodes Put has done it.
void TExpToken::ResetFields() {
    Text.clear();
    Kind = ekNone;
    Code = ecNone;
    OptimizeLevel = 0;
    OptimizeFlag = 0;
    EstimatedCount = -1;
    EstimatedCost = -1;
    Depth = 0;
    PlanFlag = 0;
    ColumnName.clear();
    FieldNumber = 0;
    TableName.clear();
    SourceCursor = nullptr;
    SourceTable = nullptr;
    SubQuery = nullptr;
    // A buffer that grew for a long value is swapped for a single block, since shrinking the
    // vector with resize would keep its memory. This happens when a node is taken, so a spare node
    // holds its large buffer until then.
    if (Value.size() != static_cast<size_t>(ExpValueBlock)) {
        std::vector<uint8_t> fresh(ExpValueBlock, 0);
        Value.swap(fresh);
    } else {
        ClearValue();
    }
    IsNull = false;
    IsParameter = false;
    PrefixLength = 0;
    CaseInsensitive = false;
    DataType = 0;
    SubType = 0;
    DataSize = 0;
    Scale = 0;
    FromConstant = false;
    ConstantType = 0;
    ConstantSubType = 0;
    ConstantSize = 0;
    ConstantScale = 0;
    Parent = nullptr;
    FirstOffset = SecondOffset = ThirdOffset = ArgumentsOffset = 0;
    WritePosition = ReadPosition = 0;
}

// Parent is copied as it stands, so the copy names the source's parent although that parent does
// not own it. Whoever hangs the copy elsewhere has to set Parent.
void TExpToken::Assign(const TExpToken& source) {
    if (&source == this) return;
    Text = source.Text;
    Kind = source.Kind;
    Code = source.Code;
    OptimizeLevel = source.OptimizeLevel;
    OptimizeFlag = source.OptimizeFlag;
    EstimatedCount = source.EstimatedCount;
    EstimatedCost = source.EstimatedCost;
    Depth = source.Depth;
    PlanFlag = source.PlanFlag;
    ColumnName = source.ColumnName;
    FieldNumber = source.FieldNumber;
    TableName = source.TableName;
    SourceCursor = source.SourceCursor;
    SourceTable = source.SourceTable;
    SubQuery = source.SubQuery;
    Constants = source.Constants;
    // The buffer grows but never shrinks here. Copying a 256-byte source into a 512-byte node
    // leaves the upper 256 bytes with their old contents; GetCopy avoids that by calling
    // ResetForCopy first.
    if (Value.size() < source.Value.size()) Value.resize(source.Value.size(), 0);
    std::memcpy(Value.data(), source.Value.data(), source.Value.size());
    IsNull = source.IsNull;
    IsParameter = source.IsParameter;
    PrefixLength = source.PrefixLength;
    CaseInsensitive = source.CaseInsensitive;
    DataType = source.DataType;
    SubType = source.SubType;
    DataSize = source.DataSize;
    Scale = source.Scale;
    FromConstant = source.FromConstant;
    ConstantType = source.ConstantType;
    ConstantSubType = source.ConstantSubType;
    ConstantSize = source.ConstantSize;
    ConstantScale = source.ConstantScale;
    Parent = source.Parent;
}

void TExpToken::ResetForCopy(const TExpToken& source) {
    ReleaseLinks();
    // Clear would give a fresh 256-byte buffer; Assign grows it to the
    // source's capacity and overwrites that much.
    if (Value.size() > std::max<size_t>(source.Value.size(), ExpValueBlock)) {
        std::vector<uint8_t> fresh(std::max<size_t>(source.Value.size(), ExpValueBlock), 0);
        Value.swap(fresh);
    } else if (Value.size() > source.Value.size()) {
        std::memset(Value.data() + source.Value.size(), 0, Value.size() - source.Value.size());
    }
    // Assign does not write these fields, so without this a recycled node would bring along the
    // values of its earlier use.
    FirstOffset = SecondOffset = ThirdOffset = ArgumentsOffset = 0;
    WritePosition = ReadPosition = 0;
}

void TExpToken::TakeLinks(TExpToken& source) {
    // Without this check ReleaseLinks would throw away the very links that are to be kept.
    if (&source == this) return;
    // The source must not lie inside this node's own subtree, because this call would release it
    // before its links are read. The Parent of the moved nodes is not changed and still names
    // their earlier parent.
    ReleaseLinks();
    FirstOperand = std::move(source.FirstOperand);
    SecondOperand = std::move(source.SecondOperand);
    ThirdOperand = std::move(source.ThirdOperand);
    Arguments = std::move(source.Arguments);
    source.Arguments.clear();
    Constants = std::move(source.Constants);
    source.Constants.reset();
}

void TExpToken::SetDataSize(int32_t size) {
    DataSize = size;
    ReserveValue(size);
}

void TExpToken::ReserveValue(int32_t size) {
    // Growing may move the buffer, so pointers from ValueData and views from AsString must be
    // fetched again afterwards.
    if (size > ValueCapacity()) Value.resize(static_cast<size_t>(RoundUpToBlock(size)), 0);
}

void TExpToken::SetArgument(size_t index, TExpTokenPtr node) {
    // Setting index 3 in a list of one entry gives four entries, with 1 and 2 null. Code that
    // walks Arguments must therefore expect null entries.
    if (index >= Arguments.size()) Arguments.resize(index + 1);
    Arguments[index] = std::move(node);
}

// Compares this one node without its links; ExpressionTreesEqual adds the operands and arguments.
// Text, the optimiser fields and Parent are left out, so equal expressions match wherever they
// stand in a tree.
bool TExpToken::ContentsEqual(const TExpToken& other) const {
    if (Kind != other.Kind || Code != other.Code) return false;
    if (!SameTextIgnoringCase(ColumnName, other.ColumnName)) return false;
    if (!SameTextIgnoringCase(TableName, other.TableName)) return false;
    if (IsParameter != other.IsParameter || PrefixLength != other.PrefixLength ||
        CaseInsensitive != other.CaseInsensitive || DataType != other.DataType || SubType != other.SubType ||
        DataSize != other.DataSize || Scale != other.Scale)
        return false;
    if (Constants || other.Constants) {
        // Two nodes may share one group or hold separate groups with the same contents, so the
        // groups are compared by value. A group on one side only means the nodes differ.
        if (!Constants || !other.Constants || !(*Constants == *other.Constants)) return false;
    }
    if (Kind == ekConstant) {
        if (IsNull != other.IsNull) return false;
        // Values are compared as raw bytes over DataSize, so bytes behind a string's terminating
        // zero count if DataSize covers them. A negative size counts as zero, and a size beyond
        // either buffer gives false instead of reading past its end.
        int32_t n = std::max<int32_t>(0, DataSize);
        if (n > ValueCapacity() || n > other.ValueCapacity()) return false;
        if (n > 0 && std::memcmp(Value.data(), other.Value.data(), static_cast<size_t>(n)) != 0) return false;
    }
    return true;
}

// Gives the code that holds once the operands change sides: a < b becomes b > a. This is not
// negation, which would turn < into >=. Equal and not-equal read the same both ways and need no
// change.
void TExpToken::MirrorComparison() {
    switch (Code) {
        case ecGreater: Code = ecLess; break;
        case ecLess: Code = ecGreater; break;
        case ecGreaterEqual: Code = ecLessEqual; break;
        case ecLessEqual: Code = ecGreaterEqual; break;
        default: break;
    }
}

void TExpToken::SwapOperands() { std::swap(FirstOperand, SecondOperand); }

// Both steps belong together: 5 < x becomes x > 5. Doing just one of them would change what the
// comparison means.
void TExpToken::ReverseComparison() {
    MirrorComparison();
    SwapOperands();
}

std::string_view TExpToken::AsString() const {
    size_t limit = Value.size();
    // A DataSize of zero or less sets no limit, so the search for the zero then covers the whole
    // buffer.
    if (DataSize > 0 && static_cast<size_t>(DataSize) < limit) limit = static_cast<size_t>(DataSize);
    const char* p = reinterpret_cast<const char*>(Value.data());
    const void* z = std::memchr(p, 0, limit);
    // With DataSize 4 and the bytes a, b, 0, c the result is "ab"; if no zero is found, all bytes
    // up to the limit are returned. The view points into this node's buffer and lasts only until
    // that buffer is changed or the node is released.
    size_t n = z ? static_cast<size_t>(static_cast<const char*>(z) - p) : limit;
    return std::string_view(p, n);
}

void TExpToken::SetString(std::string_view text) {
    // The extra byte is for the terminating zero: 255 characters still fit the first block, while
    // 256 need 257 bytes and grow the buffer to 512. The text must not be a view of this node's
    // own buffer, which may move here. DataType and IsNull stay as they are.
    SetDataSize(static_cast<int32_t>(text.size()) + 1);
    if (!text.empty()) std::memcpy(Value.data(), text.data(), text.size());
    // The zero is written explicitly because a buffer in use may still hold bytes of a longer
    // earlier string at this place.
    Value[text.size()] = 0;
}

void TExpToken::SetColumnName(std::string_view name) {
    // The limit counts bytes, not characters of a multi-byte encoding.
    ColumnName.assign(name.substr(0, std::min(name.size(), MaxExpNameLength)));
}

void TExpToken::SetTableName(std::string_view name) {
    TableName.assign(name.substr(0, std::min(name.size(), MaxExpNameLength)));
}

// ---- Pool ----

TExpTokenStack::TExpTokenStack(bool keep) : Keep(keep) {
    // Reserving the full capacity up front means that Put never has to allocate, which matters
    // because it runs inside a noexcept deleter.
    if (Keep) Free.reserve(Capacity);
}

TExpTokenStack::~TExpTokenStack() { Clear(); }

TExpToken* TExpTokenStack::Get() {
    if (Free.empty()) return new TExpToken();
    // The node given back last is taken first. Its links were released by Put, so ResetFields is
    // enough and the full Clear is not needed.
    TExpToken* node = Free.back();
    Free.pop_back();
    node->ResetFields();
    return node;
}

TExpToken* TExpTokenStack::GetCopy(const TExpToken& source) {
    TExpToken* node = nullptr;
    if (!Free.empty()) {
        node = Free.back();
        Free.pop_back();
    } else {
        node = new TExpToken();
    }
    // Must come before Assign, which leaves links, offsets and value bytes beyond the source's
    // capacity untouched.
    node->ResetForCopy(source);
    node->Assign(source);
    return node;
}

void TExpTokenStack::Put(TExpToken*& node) {
    if (!node) return;
    TExpToken* n = node;
    // The caller's variable is cleared before the subtree is released, so it no longer names a
    // node that is on its way to the pool.
    node = nullptr;
    // The subtree goes back first (it re-enters Put).
    n->ReleaseLinks();
    // The room is checked after the subtree has gone back, because the children may have taken the
    // last places. With 255 spare nodes, a parent with one child sees the child pooled as number
    // 256 and is then freed itself.
    if (Keep && Free.size() < Capacity) {
        Free.push_back(n);
        return;
    }
    delete n;
}

void TExpTokenStack::Clear() {
    std::vector<TExpToken*> nodes;
    // The list is emptied before the nodes are deleted, so no entry in Free ever names a freed
    // node. The swap also takes away the reserved storage, hence the new reserve on the next line.
    nodes.swap(Free);
    if (Keep) Free.reserve(Capacity);
    for (TExpToken* n : nodes) delete n;
}

size_t TExpTokenStack::Count() const { return Free.size(); }

namespace {

// The calling thread's pool. Plain thread-local values (never destroyed), so
// that a node released while the thread's objects are destroyed, after its
// pool has gone, still finds out that it has gone.
thread_local TExpTokenStack* ThreadPool = nullptr;
thread_local bool ThreadPoolGone = false;

// Frees the thread's pool when the thread ends.
struct TThreadPoolOwner {
    bool Armed = false;
    ~TThreadPoolOwner() {
        // Spare nodes have no links, so deleting the pool does not lead back into it. Afterwards
        // ThreadPool must be null as well as ThreadPoolGone true, because ExpTokenPool tests the
        // pointer first.
        delete ThreadPool;
        ThreadPool = nullptr;
        ThreadPoolGone = true;
    }
};
thread_local TThreadPoolOwner ThreadPoolOwner;

// Where nodes go once a thread's pool has gone: made and freed one by one
// (it keeps nothing, so threads may share it).
TExpTokenStack& PassingPool() {
    // Allocated once and never deleted, so that nodes released late, even during the destruction
    // of static objects, still find it.
    static TExpTokenStack* pool = new TExpTokenStack(false);
    return *pool;
}

}  // namespace

// The pointer test serves nearly every call. ThreadPoolGone is checked before a pool is made,
// since one made after the thread's owner object was destroyed would have nothing left to free it.
TExpTokenStack& ExpTokenPool() {
    if (ThreadPool) return *ThreadPool;
    if (ThreadPoolGone) return PassingPool();
    // Engine start-up and shutdown make and empty the pool of the thread that
    // runs them.
    static const bool hooked = [] {
        // Registered once per process, by the first thread that gets this far. Each hook looks up
        // the pool when it is called, so it acts on the pool of the thread that calls it, not of
        // the one that registered it.
        SetTokenPoolHooks([] { ExpTokenPool(); }, [] { ExpTokenPool().Clear(); });
        return true;
    }();
    (void)hooked;
    ThreadPool = new TExpTokenStack();
    // The write is what matters, not the value: using the thread-local object makes sure that it
    // is constructed in this thread, and so that its destructor runs when the thread ends.
    ThreadPoolOwner.Armed = true;
    return *ThreadPool;
}

TExpTokenPtr AllocExpToken() { return TExpTokenPtr(ExpTokenPool().Get()); }

TExpTokenPtr AllocExpTokenCopy(const TExpToken& source) { return TExpTokenPtr(ExpTokenPool().GetCopy(source)); }

void ReleaseExpToken(TExpTokenPtr& node) { node.reset(); }

void FreeExpressionTree(TExpTokenPtr& tree) { tree.reset(); }

// Each node is copied with Assign, so Parent in the copies still points into the source tree and
// must be set anew before code that climbs by Parent is used. SubQuery and the constant group are
// shared with the source.
TExpTokenPtr CopyExpressionTree(const TExpToken* tree) {
    if (!tree) return nullptr;
    TExpTokenPtr copy = AllocExpTokenCopy(*tree);
    if (tree->FirstOperand) copy->FirstOperand = CopyExpressionTree(tree->FirstOperand.get());
    if (tree->SecondOperand) copy->SecondOperand = CopyExpressionTree(tree->SecondOperand.get());
    copy->Arguments.reserve(tree->Arguments.size());
    // A null argument is copied as null, so the later arguments keep their positions.
    for (const auto& arg : tree->Arguments) copy->Arguments.push_back(CopyExpressionTree(arg.get()));
    return copy;
}

// ---- Tree utilities ----

namespace {

// Looks through leading NOTs, so both a OR b and NOT (a OR b) count as an OR node. Whether a NOT
// was passed is not reported; a NOT without an operand gives false.
bool IsBinaryWithCode(const TExpToken* node, uint8_t code) {
    while (node && node->Kind == ekUnary && node->Code == ecNot) node = node->FirstOperand.get();
    return node && node->Kind == ekBinary && node->Code == code;
}

}  // namespace

bool IsOrNode(const TExpToken* node) { return IsBinaryWithCode(node, ecOr); }
bool IsAndNode(const TExpToken* node) { return IsBinaryWithCode(node, ecAnd); }

// Climbs by Parent, starting with the node itself, and passes through binary nodes only. In NOT (a
// = 1 AND b = 2), starting at a = 1, it goes over the AND to the NOT and returns true. A column,
// function or constant ends the climb with false, even as the starting node. Double NOTs do not
// cancel out: the first one found decides.
bool IsNegatedNode(const TExpToken* node) {
    while (node) {
        if (node->Kind == ekUnary && node->Code == ecNot) return true;
        if (node->Kind != ekBinary) return false;
        node = node->Parent;
    }
    return false;
}

bool ExpressionReferencesColumns(const TExpToken* node) {
    if (!node) return false;
    switch (node->Kind) {
        case ekColumn: return true;
        case ekUnary: return ExpressionReferencesColumns(node->FirstOperand.get());
        case ekBinary:
        case ekStringCompare:
            return ExpressionReferencesColumns(node->FirstOperand.get()) ||
                   ExpressionReferencesColumns(node->SecondOperand.get());
        case ekFunction:
        case ekPredicate:
            for (const auto& arg : node->Arguments)
                if (ExpressionReferencesColumns(arg.get())) return true;
            return false;
        // Constants hold no columns, and a sub-select is not searched, so columns inside it do not
        // count.
        default: return false;
    }
}

bool ContainsAggregate(const TExpToken* node) {
    if (!node) return false;
    switch (node->Kind) {
        case ekUnary: return ContainsAggregate(node->FirstOperand.get());
        case ekBinary: return ContainsAggregate(node->FirstOperand.get()) || ContainsAggregate(node->SecondOperand.get());
        case ekFunction:
            // Other functions fall through to their arguments, so ROUND(SUM(x)) is found by way of
            // the inner call.
            if (IsAggregateCode(node->Code)) return true;
            [[fallthrough]];
        case ekPredicate:
            for (const auto& arg : node->Arguments)
                if (ContainsAggregate(arg.get())) return true;
            return false;
        default: return false;
    }
}

// Searches depth first from the left, so a + b yields a; further columns go unnoticed. The node
// returned is still owned by the tree.
TExpToken* FindColumnReference(TExpToken* node) {
    if (!node) return nullptr;
    switch (node->Kind) {
        case ekColumn: return node;
        case ekUnary: return FindColumnReference(node->FirstOperand.get());
        case ekBinary:
        case ekStringCompare:
            if (TExpToken* t = FindColumnReference(node->FirstOperand.get())) return t;
            return FindColumnReference(node->SecondOperand.get());
        case ekFunction:
        case ekPredicate:
            for (const auto& arg : node->Arguments)
                if (TExpToken* t = FindColumnReference(arg.get())) return t;
            return nullptr;
        default: return nullptr;
    }
}

uint8_t AggregateFunctionCode(std::string_view name) {
    if (SameTextIgnoringCase(name, "SUM")) return ecSum;
    if (SameTextIgnoringCase(name, "RUNSUM")) return ecRunSum;
    if (SameTextIgnoringCase(name, "AVG")) return ecAvg;
    if (SameTextIgnoringCase(name, "MIN")) return ecMin;
    if (SameTextIgnoringCase(name, "MAX")) return ecMax;
    if (SameTextIgnoringCase(name, "COUNT")) return ecCount;
    // Zero equals ecNone and lies outside the range IsAggregateCode accepts, so it can stand for
    // any name that is not an aggregate.
    return 0;
}

bool IsUpperCall(const TExpToken* node) { return node && node->Kind == ekFunction && node->Code == ecUpper; }

// UPPER(Name) qualifies, but UPPER(Name + 'x') does not, since the single argument must be the
// column itself.
bool IsCaseFoldedColumn(const TExpToken* node) {
    return node && node->Kind == ekFunction && (node->Code == ecUpper || node->Code == ecLower) &&
           node->Arguments.size() == 1 && node->Arguments[0] && node->Arguments[0]->Kind == ekColumn;
}

bool IsTextSearchCall(const TExpToken* node) { return node && node->Kind == ekFunction && node->Code == ecTextSearch; }

// Neither node may lie inside the other: the swap would then hang a node below itself and cut both
// off from the tree. The caller must also set both Parent pointers afterwards, because they still
// name the old places.
void ExchangeExpressionNodes(TExpToken* a, TExpToken* b) {
    if (!a || !b || a == b || !a->Parent || !b->Parent) return;
    // Under one parent: putting b into a's place and then a into the place
    // where b now hangs leaves both where they were.
    if (a->Parent == b->Parent) return;
    auto slotOf = [](TExpToken* node) -> TExpTokenPtr* {
        TExpToken* p = node->Parent;
        if (p->FirstOperand.get() == node) return &p->FirstOperand;
        if (p->SecondOperand.get() == node) return &p->SecondOperand;
        // A node held in Arguments, or one whose Parent is out of date, has no slot here, and the
        // exchange is then skipped without any sign to the caller.
        return nullptr;
    };
    TExpTokenPtr* sa = slotOf(a);
    TExpTokenPtr* sb = slotOf(b);
    if (!sa || !sb) return;
    std::swap(*sa, *sb);
}

bool ExpressionTreesEqual(const TExpToken* a, const TExpToken* b) {
    // Two missing nodes are equal; a missing one and an existing one are not.
    if (!a || !b) return a == b;
    if (!a->ContentsEqual(*b)) return false;
    // Operands are compared in order, so a = 1 and 1 = a count as different although they mean the
    // same.
    if (!ExpressionTreesEqual(a->FirstOperand.get(), b->FirstOperand.get())) return false;
    if (!ExpressionTreesEqual(a->SecondOperand.get(), b->SecondOperand.get())) return false;
    if (a->Arguments.size() != b->Arguments.size()) return false;
    for (size_t i = 0; i < a->Arguments.size(); ++i)
        if (!ExpressionTreesEqual(a->Arguments[i].get(), b->Arguments[i].get())) return false;
    return true;
}

// ---- Readable form ----

namespace {

// The kind matters just for equality and inequality, where a tilde marks the string comparison.
// Unary plus is shown as POS+ to keep it apart from the POS function.
const char* CodeName(uint8_t kind, uint8_t code) {
    switch (code) {
        case ecIsNullTest: return "ISNULL";
        case ecIsNotNullTest: return "ISNOTNULL";
        case ecEqual: return kind == ekStringCompare ? "=~" : "=";
        case ecNotEqual: return kind == ekStringCompare ? "<>~" : "<>";
        case ecGreater: return ">";
        case ecLess: return "<";
        case ecGreaterEqual: return ">=";
        case ecLessEqual: return "<=";
        case ecNot: return "NOT";
        case ecAnd: return "AND";
        case ecOr: return "OR";
        case ecNegate: return "NEG";
        case ecUnaryPlus: return "POS+";
        case ecAdd: return "+";
        case ecSubtract: return "-";
        case ecMultiply: return "*";
        case ecDivide: return "/";
        case ecSum: return "SUM";
        case ecRunSum: return "RUNSUM";
        case ecCount: return "COUNT";
        case ecMin: return "MIN";
        case ecMax: return "MAX";
        case ecAvg: return "AVG";
        case ecLike: return "LIKE";
        case ecInList: return "IN";
        case ecInSelect: return "IN-SELECT";
        case ecUpper: return "UPPER";
        case ecLower: return "LOWER";
        case ecBetween: return "BETWEEN";
        case ecNotBetween: return "NOT-BETWEEN";
        case ecNotLike: return "NOT-LIKE";
        case ecNotInList: return "NOT-IN";
        case ecNotInSelect: return "NOT-IN-SELECT";
        case ecSubstring: return "SUBSTRING";
        case ecReplace: return "REPLACE";
        case ecPos: return "POS";
        case ecOccurs: return "OCCURS";
        case ecTrimLeading: return "TRIM-LEADING";
        case ecTrimTrailing: return "TRIM-TRAILING";
        case ecTrimBoth: return "TRIM-BOTH";
        case ecLength: return "LENGTH";
        case ecCast: return "CAST";
        case ecExtractYear: return "YEAR";
        case ecExtractMonth: return "MONTH";
        case ecExtractWeek: return "WEEK";
        case ecExtractDay: return "DAY";
        case ecExtractDayOfWeek: return "DAYOFWEEK";
        case ecExtractDayOfYear: return "DAYOFYEAR";
        case ecExtractHour: return "HOUR";
        case ecExtractMinute: return "MINUTE";
        case ecExtractSecond: return "SECOND";
        case ecIf: return "IF";
        case ecCoalesce: return "COALESCE";
        case ecIfNull: return "IFNULL";
        case ecAbs: return "ABS";
        case ecRound: return "ROUND";
        case ecTextSearch: return "TEXTSEARCH";
        case ecTextOccurs: return "TEXTOCCURS";
        case ecLastAutoInc: return "LASTAUTOINC";
        case ecIdentCurrent: return "IDENT_CURRENT";
        default: return "?";
    }
}

template <class T>
std::string NumberText(T v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    // to_chars writes no terminating zero, so the end pointer sets the length. It ignores the
    // locale and gives the shortest digits that read back to the same value: the double 1.0
    // becomes "1", which FormatNode shows as 1F.
    return std::string(buf, r.ptr);
}

// Writes operator nodes in prefix form: T.A = 5 becomes (= [T.A] 5). Missing operands show as nil,
// which makes incomplete trees visible.
void FormatNode(const TExpToken* node, std::string& out) {
    if (!node) {
        out += "nil";
        return;
    }
    switch (node->Kind) {
        case ekColumn:
            out += '[';
            if (!node->TableName.empty()) {
                out += node->TableName;
                out += '.';
            }
            out += node->ColumnName;
            out += ']';
            return;
        case ekConstant:
            // Tested before IsNull and the value, so a parameter prints as ? whatever value it
            // currently holds.
            if (node->IsParameter) {
                out += '?';
                return;
            }
            if (node->IsNull) {
                out += "NULL";
                if (node->DataType != 0) out += ":" + NumberText(static_cast<int>(node->DataType));
                return;
            }
            // The letters tell apart equal numbers of different types: 5S is a small integer, 5 an
            // integer, 5L a large one. Dates and times appear as their stored numbers. Each Get
            // must read the width in which its type is stored; booleans take two bytes.
            switch (node->DataType) {
                case ftString:
                    out += '\'';
                    out += node->AsString();
                    out += '\'';
                    return;
                case ftBoolean: out += node->Get<uint16_t>() ? "TRUE" : "FALSE"; return;
                case ftSmallInt: out += NumberText(node->Get<int16_t>()) + "S"; return;
                case ftWord: out += NumberText(node->Get<uint16_t>()) + "W"; return;
                case ftInteger: out += NumberText(node->Get<int32_t>()); return;
                case ftLargeInt: out += NumberText(node->Get<int64_t>()) + "L"; return;
                case ftFloat: out += NumberText(node->Get<double>()) + "F"; return;
                case ftDate: out += "D" + NumberText(node->Get<int32_t>()); return;
                case ftTime: out += "T" + NumberText(node->Get<int32_t>()); return;
                case ftTimeStamp: out += "TS" + NumberText(node->Get<double>()); return;
                default: out += "<" + NumberText(static_cast<int>(node->DataType)) + ">"; return;
            }
        case ekSubSelect: out += "(SELECT)"; return;
        default: break;
    }
    out += '(';
    out += CodeName(node->Kind, node->Code);
    if (node->Kind == ekFunction && node->Code == ecCast) {
        out += ':';
        out += NumberText(static_cast<int>(node->DataType));
        if (node->SubType) out += "." + NumberText(static_cast<int>(node->SubType));
    }
    // The prefix length is shown even when it is zero: a case-insensitive string equality reads
    // (=~:0i [A] 'x'). Other nodes mark the option with /i, as in (LIKE/i [A] 'x%').
    if (node->Kind == ekStringCompare) {
        out += ':';
        out += NumberText(node->PrefixLength);
        if (node->CaseInsensitive) out += 'i';
    } else if (node->CaseInsensitive) {
        out += "/i";
    }
    if (node->Kind == ekUnary || node->Kind == ekBinary || node->Kind == ekStringCompare) {
        out += ' ';
        FormatNode(node->FirstOperand.get(), out);
        if (node->Kind != ekUnary) {
            out += ' ';
            FormatNode(node->SecondOperand.get(), out);
        }
    } else {
        for (const auto& arg : node->Arguments) {
            out += ' ';
            FormatNode(arg.get(), out);
        }
        // The grouped constants follow the ordinary arguments in the same form, so an IN list
        // prints as (IN [A] 1 2 3) whether or not its constants are kept together.
        if (node->Constants) {
            for (size_t i = 0; i < node->Constants->Count(); ++i) {
                out += ' ';
                // The local pointer owns the node it receives, keeps it alive during FormatNode
                // and hands it back to the pool at the end of each round.
                const TExpTokenPtr constant = node->Constants->Constant(i);
                FormatNode(constant.get(), out);
            }
        }
    }
    out += ')';
}

}  // namespace

std::string FormatExpressionTree(const TExpToken* node) {
    std::string out;
    FormatNode(node, out);
    return out;
}

}  // namespace korund
