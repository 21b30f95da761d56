#pragma once
// Refuses every DOM document with a scripted COM result (as a host without the document class
// would) and counts the attempts, instead of making documents.

#include <atomic>
#include <memory>

#include "Platform/XmlDocument.h"
#include "tests/fakes/ScopedService.h"

namespace fakes {

class FailingXmlDocuments final : public Platform::XmlDocumentService {
public:
    Platform::HResult result = static_cast<Platform::HResult>(0x80040154); // REGDB_E_CLASSNOTREG
    std::atomic<int> attempts{0};

    Platform::HResult createDocument(std::unique_ptr<Platform::XmlDocument>&) override
    {
        ++attempts;
        return result;
    }

private:
    ScopedService<Platform::XmlDocumentService> installed_{*this};
};

} // namespace fakes
