// The language runtime's start and reset (see LanguageStart.h).
#include "language/parser/LanguageStart.h"

#include "language/dispatch/SyntaxResource.h"
#include "language/parser/CTokens2Text.h"
#include "language/parser/LexerTables.h"
#include "language/parser/ParserLookups.h"
#include "language/values/ActionErrors.h"
#include "language/values/ByteSwapTemplates.h"
#include "language/values/CommandLookups.h"
#include "language/values/DialogObjects.h"
#include "language/values/DialogVariables.h"
#include "language/values/DisplayFormats.h"
#include "language/values/FormDialogs.h"
#include "language/values/NameComparison.h"
#include "language/values/PointerRelocation.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/RuntimeState.h"
#include "language/values/StringReferences.h"
#include "language/values/VQ7Variables.h"
#include "language/values/VariableBinding.h"
#include "language/values/VariableRefs.h"

namespace lang {

// Brings the language's parts up in one pass and puts their state back in another. Starting runs
// all its steps even when one reports failure, and only the byte-swap templates and the
// interprocess table decide the answer. Resetting hands the setters a default-built value, null or
// zero, which drops hooks installed by other parts too.
bool StartLanguage() {
    const bool templates = InstallByteSwapTemplates() == 0;
    InstallPointerRelocation();
    InstallProcessVariableHooks();
    const bool interprocess = StartInterprocessVariables();
    // Reads the tables anew even if a reader has already built them on first use, so they follow
    // the resource files open now.
    lex::LoadLexerTables();
    syntax::StartSyntaxResources();
    LoadFormatCharacters();
    InstallDisplayFormats();
    return templates && interprocess;
}

void ResetLanguage() {
    ResetFormDialogs();
    ResetDialogHLists();
    SetDialogStructureLists(DialogStructureLists());
    CloseInterprocessVariables(true);
    SetVariableHooks(VariableHooks());
    SetVariableNameHooks(VariableNameHooks());
    SetPendingReference(PendingReference());
    ResetCommandLookups();
    // Moves the keyword version on as well, so a reader that keeps its own form of the keywords
    // knows to rebuild it.
    lex::ResetLexerTables();
    syntax::ResetSyntaxResources();
    SetParserLookupHooks(ParserLookupHooks());
    SetTokenTextHooks(TokenTextHooks());
    SetVariableBindingHooks(VariableBindingHooks());
    SetStringReferenceResolver(nullptr);
    SetNameAddressBases(NameAddressBases());
    SetActionErrorReporter(nullptr);
    SetEditRequestWord(0);
    SetTableNameSource(nullptr);
    SetRuntimeErrorPresenter(RuntimeErrorPresenter());
    ResetPointerRelocation();
    ResetDisplayFormats();
    ResetRuntimeState();
}

}  // namespace lang
