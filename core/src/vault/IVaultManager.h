#pragma once

namespace Ovelin {

class Vault;

// Base of every class that runs SQL on a vault. Readers go through
// DBReader::executeRead, writers through DBWriter::executeWrite; both hold the
// same plain back pointer to the vault that owns the manager.
template <class T> class DBReader {
public:
    explicit DBReader(T* owner) : readerTarget(owner) {}
    virtual ~DBReader() = default;

protected:
    T* readerTarget;
};

template <class T> class DBWriter {
public:
    explicit DBWriter(T* owner) : writerTarget(owner) {}
    virtual ~DBWriter() = default;

protected:
    T* writerTarget;
};

template <class T> class IDBManager : public DBReader<T>, public DBWriter<T> {
public:
    explicit IDBManager(T* owner) : DBReader<T>(owner), DBWriter<T>(owner) {}
};

class IVaultManager : public IDBManager<Vault> {
public:
    explicit IVaultManager(Vault* owner) : IDBManager<Vault>(owner), vault(owner) {}

protected:
    Vault* vault;
};

} // namespace Ovelin
