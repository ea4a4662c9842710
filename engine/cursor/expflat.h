#pragma once
// The two flat byte forms in which an expression tree travels between a
// client and a database server: a filter's prepared tree goes with the
// filter request, and newer servers send back the tree of each computed
// column with a query result's field definitions.
//
// A node record is a sequence of items, each a signed 32-bit little-endian
// length n and n bytes: Text, Kind, Code, OptimizeLevel, ColumnName,
// FieldNumber (2), DataSize (4), the DataSize value bytes, IsNull,
// PrefixLength (4), CaseInsensitive, DataType, SubType, Scale, FirstOffset,
// SecondOffset (4 each), then
//  - in the operand-only form: ThirdOffset (4), 17 items;
//  - in the argument form: the number of arguments (4) and ArgumentsOffset
//    (4), 18 items.
// A node is followed by its first operand's subtree, its second's, then its
// third's (operand-only form) or every argument's subtree in order (argument
// form). An offset of 0 means no such subtree (the root is at 0).
//
// The operand-only form carries no argument lists: LinkExpressionOperands
// first moves the arguments of functions and predicates into the operand
// links. TableName, IsParameter, SourceCursor, SubQuery and the constant
// group are in neither form.
//
// A missing argument (an empty entry of a node's list) is written as a node
// of kind 0 with no subtrees and read back as an empty entry.
//
// Reading is for the argument form only. The reader never writes beyond a
// field or the value buffer: a buffer whose items do not fit (a fixed-width
// item of another width, a column name longer than 255 characters, a value
// item longer than the DataSize before it, a DataSize or a length beyond the
// buffer, a negative count, a tree nested deeper than MaxFlatTreeDepth) is
// refused with 15002 ("Error uncompressing data") and nothing of it is kept.
//
// Threads: the writer fills the scratch fields of the tree it writes, so a
// tree is written by one thread at a time; reading takes nodes from the
// process-wide pool, which has its own lock.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/cursor/exptoken.h"

namespace korund {

// The deepest tree the reader takes.
inline constexpr int MaxFlatTreeDepth = 4096;

// Writes the operand-only form of a linked tree into the buffer (replacing
// its contents); the number of bytes. Nothing and 0 for no tree.
int32_t SaveExpressionTree(TExpToken* tree, std::vector<uint8_t>& buffer);
// Writes the argument form of a tree as parsed; the number of bytes.
int32_t SaveExpressionTreeWithArguments(TExpToken* tree, std::vector<uint8_t>& buffer);
// Rebuilds a tree of pool nodes from the argument form and returns the number
// of bytes read. No buffer (or an empty one) gives 0 and leaves the variable
// as it is; so does a refused one, which raises 15002.
int32_t LoadExpressionTree(const uint8_t* data, size_t size, TExpTokenPtr& tree);
int32_t LoadExpressionTree(const std::vector<uint8_t>* buffer, TExpTokenPtr& tree);

// Rewrites the argument lists of a tree into operand links, in place (before
// SaveExpressionTree). A linked tree is only written and released.
void LinkExpressionOperands(TExpToken* tree);

}  // namespace korund
