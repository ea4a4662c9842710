#pragma once
// The tree-copy tools of test builds on the hazard-catalogue page, the
// buttons "CopyTree" and "PasteTree" of the search line (TfrmHaupt's
// btnCopyTreeClick and btnPasteTreeClick are in hauptbaumkopie.cpp).
//
// CopyTree puts the focused entry and every entry below it, in the tree's
// order, into the copy table kbmGKCopy, the regulations of its hazards into
// kbmBECopy and the rule sets of its measures into kbmRGCopy; the single
// paste uses the same tables.
//
// PasteTree puts the whole copied branch beside the focused entry (same
// level) or below it (one level deeper) into GKCUSTOM, BECUSTOM and
// RGCUSTOM, in one transaction: every entry and detail row with a new
// identifier, every entry under its parent's new identifier, the top entry
// with the next free order number under its new parent and the entries below
// it moved along with it (their own groups below the top's level kept), the
// regulations and rule sets under their entry's new identifier. A failure
// saves nothing and is told in a message. Only after the commit the memory
// tables receive the stored rows; then the tree is restored and the pasted
// entry focused.
//
// Threads: the user-interface thread.
#include <string>
#include <string_view>

#include "app/ui/editdialog.h"

namespace app {

// The order number of an entry below a pasted top entry: the groups of the
// top's new number (top) up to the top level's group (1 to 5; 0, the
// measure level: every group and the letter), its own groups below that.
std::string MovedOrderNumber(std::string_view oz, const IEditOrderNumber& top, int topGroup);

// Writes the current row of a copy table as a new record into the open user
// table of the prefix (GK, BE, RG): a new AID and identifier, every other
// field from the copy, then the values of set (PID, OZ, OID ...); in release
// builds the prefix's enciphered fields enciphered. The record as stored,
// its texts plain, comes back.
TSavedRow PasteTreeNode(TdmDB& dm, korund::TKorundTable& table, std::string_view prefix,
                        const platform::db::TDataSet& copied, const TSavedRow& set);

}  // namespace app
