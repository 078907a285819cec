// The parser's memory manager and input sources: one manager for the run,
// a shortage thrown rather than answered as null, a source over an empty
// handle of no bytes, URLs told from file paths.
#include <gtest/gtest.h>

#include <xercesc/sax/InputSource.hpp>
#include <xercesc/util/BinInputStream.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>

#include <memory>

#include "platform/toolbox/Memory.h"
#include "xml/XmlLibraries.h"
#include "xml/XmlParserMemory.h"

namespace {

TEST(XmlParserMemory, OneManagerThatThrowsWhenTheAllocatorHasNothing) {
    xml::XMemMgrQ7* manager = xml::GetXMemMgrQ7();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(xml::GetXMemMgrQ7(), manager);
    void* block = manager->allocate(64);
    ASSERT_NE(block, nullptr);
    manager->deallocate(block);
    mac::FailAllocationAfter(1);
    EXPECT_THROW(manager->allocate(64), xercesc::OutOfMemoryException);
    mac::FailAllocationAfter(0);
}

TEST(XmlParserMemory, SourcesOverHandlesAndLocations) {
    xml::InitXmlLibraries();
    const Handle empty = mac::NewHandle(0);
    std::unique_ptr<xercesc::Wrapper4InputSource> source(xml::MakeBlobInputSource(empty));
    ASSERT_NE(source, nullptr);
    ASSERT_NE(source->getByteStream(), nullptr);
    std::unique_ptr<xercesc::BinInputStream> stream(source->getByteStream()->makeStream());
    ASSERT_NE(stream, nullptr);
    XMLByte byte = 0;
    EXPECT_EQ(stream->readBytes(&byte, 1), 0u);
    mac::DisposeHandle(empty);
    EXPECT_TRUE(xml::IsURLText(u"see http://host/a.dtd"));
    EXPECT_TRUE(xml::IsURLText(u"https://host/a.dtd"));
    EXPECT_FALSE(xml::IsURLText(u"/data/file.dtd"));
    std::unique_ptr<xercesc::Wrapper4InputSource> file(xml::MakeInputSource(u"/data/file.dtd"));
    EXPECT_NE(file, nullptr);
    // The sources go before the library they came from.
    file.reset();
    stream.reset();
    source.reset();
    xml::ResetXmlLibraries();
}

}  // namespace
