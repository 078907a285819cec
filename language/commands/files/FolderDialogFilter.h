// The filter of the dialog that asks for a folder rather than a file: a
// file-dialog filter built with the text the dialog shows.
#pragma once

#include "toolbox/files/VFileFilter.h"

class VString;

class VGetFolderDialogFilter : public VFileDialogFilter {
public:
    // The text (with its null state) becomes the filter's first text.
    explicit VGetFolderDialogFilter(const VString& text);
    ~VGetFolderDialogFilter() override;
};
