#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace velmora {

// A server certificate with its key, in memory and as PEM files.
class TestLeaf {
public:
    TestLeaf(std::shared_ptr<X509> certificate, std::shared_ptr<EVP_PKEY> key,
             std::filesystem::path certificateFile, std::filesystem::path keyFile);

    X509* certificate() const { return certificate_.get(); }
    EVP_PKEY* privateKey() const { return key_.get(); }
    const std::filesystem::path& certificateFile() const { return certificateFile_; }
    const std::filesystem::path& keyFile() const { return keyFile_; }
    // The certificate as PEM text, as a client is told to trust it.
    std::string certificatePem() const;

private:
    std::shared_ptr<X509> certificate_;
    std::shared_ptr<EVP_PKEY> key_;
    std::filesystem::path certificateFile_;
    std::filesystem::path keyFile_;
};

// An authority as kept between runs: its certificate and private key, PEM.
struct TestAuthority {
    std::string certificatePEM;
    std::string keyPEM;
};

// Why a kept authority cannot be issued from.
enum class TestAuthorityFailure {
    unreadable,   // not a certificate and its matching key
    notAnAuthority,
    expiring,     // not valid now and for the lifetime of a server certificate
    tooLate,      // shared() already made its authority
};

// The certificates of the test servers, made once per process and written to
// a private temporary directory that is removed at exit.
//  - testCA: the only authority a test hands to its clients;
//  - computer: "computer.example.test", "*.computer.example.test",
//    "localhost" and 127.0.0.1, issued by testCA;
//  - control: "control.example.test", "localhost" and 127.0.0.1, issued by
//    testCA;
//  - foreignComputer: the computer's names again, issued by an unrelated
//    authority (foreignCAFile), which a client trusting testCA must refuse.
class TestCertificates {
public:
    static const TestCertificates& shared();
    // Before the first shared(): issue from this authority instead of a new
    // one, so that clients trusting it before still do.
    static std::expected<void, TestAuthorityFailure> adoptAuthority(const TestAuthority& authority);

    static constexpr const char* computerHost = "computer.example.test";
    static constexpr const char* controlHost = "control.example.test";

    const std::filesystem::path& caFile() const { return caFile_; }
    const std::string& caPEM() const { return caPEM_; }
    // testCA with its private key, to keep it.
    TestAuthority authority() const;
    const std::filesystem::path& foreignCAFile() const { return foreignCAFile_; }
    const TestLeaf& computer() const { return *computer_; }
    const TestLeaf& control() const { return *control_; }
    const TestLeaf& foreignComputer() const { return *foreignComputer_; }
    const std::filesystem::path& directory() const { return directory_; }

    ~TestCertificates();
    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;

private:
    TestCertificates();

    std::filesystem::path directory_;
    std::filesystem::path caFile_;
    std::string caPEM_;
    std::string caKeyPEM_;
    std::filesystem::path foreignCAFile_;
    std::unique_ptr<TestLeaf> computer_;
    std::unique_ptr<TestLeaf> control_;
    std::unique_ptr<TestLeaf> foreignComputer_;
};

}  // namespace velmora
