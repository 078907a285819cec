// The folder dialog's filter (see FolderDialogFilter.h).
#include "language/commands/files/FolderDialogFilter.h"

#include "toolbox/strings/VString.h"

VGetFolderDialogFilter::VGetFolderDialogFilter(const VString& text) { SetTitle(text); }

VGetFolderDialogFilter::~VGetFolderDialogFilter() = default;
