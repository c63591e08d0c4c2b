/*
 * Checks which certificate authorities the shared test certificates agree to adopt, and the reason
 * given for each refusal. Helpers build a self-signed authority with OpenSSL and turn its
 * certificate and key into PEM text, the form in which an authority is handed over. The shared
 * certificates are used first, so that even a sound authority arrives too late.
 */
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include "tests/support/TestCertificates.h"

namespace velmora {
namespace {

// The memory BIO owns the buffer that data points to. The returned string copies it before the BIO
// is freed at the end of the scope.
std::string pemOf(X509* certificate) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_X509(bio.get(), certificate);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return {data, static_cast<std::size_t>(size)};
}

// Without a cipher or passphrase the key is written unencrypted, so it can be read back without a
// prompt.
std::string pemOf(EVP_PKEY* key) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return {data, static_cast<std::size_t>(size)};
}

// A file that can't be opened gives an empty string, not an error.
std::string fileText(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A self-signed authority, valid from an hour ago for `seconds` from now.
TestAuthority authorityValidFor(long seconds) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> certificate(X509_new(), X509_free);
    X509* cert = certificate.get();
    // The field counts from zero, so 2 means X.509 version 3, the version that allows the
    // extension added below.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), seconds);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Kept Test CA"), -1, -1, 0);
    // The subject must be filled in first, because its name is copied here. Equal names and a
    // signature by its own key make the certificate self-signed.
    X509_set_issuer_name(cert, X509_get_subject_name(cert));
    X509_set_pubkey(cert, key.get());
    X509V3_CTX context;
    X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* constraints = X509V3_EXT_conf_nid(nullptr, &context, NID_basic_constraints, "critical,CA:TRUE");
    X509_add_ext(cert, constraints, -1);
    // X509_add_ext stores a copy, so the extension made here still has to be freed.
    X509_EXTENSION_free(constraints);
    // Signing comes last because the signature covers the fields set above; a later change would
    // invalidate it.
    X509_sign(cert, key.get(), EVP_sha256());
    return {pemOf(cert), pemOf(key.get())};
}

// A kept authority is issued from only when it is one, whole, and lasts.
TEST(TestCertificates, AdoptsOnlyASoundAuthorityBeforeTheCertificatesAreMade) {
    // Asking for the computer's certificate here, before any adoption, is what makes the sound
    // authority in the last case too late.
    const TestLeaf& leaf = TestCertificates::shared().computer();
    // Both authorities have the same subject and lifetime but their own keys, so pairing one's
    // certificate with the other's key tests the key match alone.
    const TestAuthority sound = authorityValidFor(365 * 24 * 3600);
    const TestAuthority other = authorityValidFor(365 * 24 * 3600);
    const struct {
        const char* what;
        TestAuthority authority;
        TestAuthorityFailure failure;
    } cases[] = {
        {"not PEM", {"certificate", "key"}, TestAuthorityFailure::unreadable},
        {"a key cut short", {sound.certificatePEM, sound.keyPEM.substr(0, sound.keyPEM.size() / 2)},
         TestAuthorityFailure::unreadable},
        {"another authority's key", {sound.certificatePEM, other.keyPEM}, TestAuthorityFailure::unreadable},
        {"a server certificate", {leaf.certificatePem(), fileText(leaf.keyFile())},
         TestAuthorityFailure::notAnAuthority},
        {"ending before a server certificate would", authorityValidFor(24 * 3600), TestAuthorityFailure::expiring},
        {"sound, after the certificates were made", sound, TestAuthorityFailure::tooLate},
    };
    // The certificates already exist in every case, yet the faulty authorities report their own
    // fault, so that takes precedence over tooLate.
    for (const auto& each : cases) {
        const auto adopted = TestCertificates::adoptAuthority(each.authority);
        ASSERT_FALSE(adopted) << each.what;
        EXPECT_EQ(adopted.error(), each.failure) << each.what;
    }
    // What a kept authority is taken from reads back.
    const TestAuthority made = TestCertificates::shared().authority();
    EXPECT_EQ(made.certificatePEM, TestCertificates::shared().caPEM());
    EXPECT_EQ(TestCertificates::adoptAuthority(made).error(), TestAuthorityFailure::tooLate);
}

}  // namespace
}  // namespace velmora
