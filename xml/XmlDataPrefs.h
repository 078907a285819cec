// The data file's preferences document over VXmlPrefs, installed as the
// database's maker of such documents.
#pragma once

namespace xml {

void InstallDataPrefsDocuments();

}  // namespace xml
