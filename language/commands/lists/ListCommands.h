// The list commands: hierarchical lists made, filled, read, selected,
// copied and disposed by methods; arrays copied into and out of them and of
// the structure's choice lists; lists stored as choice lists and in BLOBs
// and rebuilt from them.
#pragma once

#include <span>

#include "language/commands/ValueArguments.h"
#include "language/values/CommandCall.h"

namespace lang {

void ArrayToListCommand(CommandCall& call);            // 287
void ListToArrayCommand(CommandCall& call);            // 288
void NewListCommand(CommandCall& call);                // 375
void AppendToListCommand(CommandCall& call);           // 376
void ClearListCommand(CommandCall& call);              // 377
void GetListItemCommand(CommandCall& call);            // 378
void SelectedListItemsCommand(CommandCall& call);      // 379
void CountListItemsCommand(CommandCall& call);         // 380
void SelectListRowsCommand(CommandCall& call);         // 381
void UpdateListVariableCommand(CommandCall& call);     // 382
void LoadListCommand(CommandCall& call);               // 383
void SaveListCommand(CommandCall& call);               // 384
void SetListItemCommand(CommandCall& call);            // 385
void SetListItemPropertiesCommand(CommandCall& call);  // 386
void SetListPropertiesCommand(CommandCall& call);      // 387
void RedrawListCommand(CommandCall& call);             // 391
void ListToBlobCommand(CommandCall& call);             // 556
void BlobToListCommand(CommandCall& call);             // 557
void DeleteFromListCommand(CommandCall& call);         // 624
void InsertInListCommand(CommandCall& call);           // 625
void CopyListCommand(CommandCall& call);               // 626
void ListItemPositionCommand(CommandCall& call);       // 629
void SelectListItemsCommand(CommandCall& call);        // 630
void GetListItemPropertiesCommand(CommandCall& call);  // 631
void GetListPropertiesCommand(CommandCall& call);      // 632
void ListItemParentCommand(CommandCall& call);         // 633

std::span<const CommandBodyEntry> ListCommandBodies();

}  // namespace lang
