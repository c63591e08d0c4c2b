/*
 * Makes a small certificate hierarchy with OpenSSL and writes it to a temporary directory for test
 * servers and clients. The first shared() call builds everything: it takes the adopted authority
 * or makes a new one, issues the computer and control leaves from it, and then repeats the
 * computer leaf under an unrelated authority. adoptAuthority() has to come before that, and a
 * mutex with a flag decides which came first. Helpers report OpenSSL and file errors by throwing,
 * while a kept authority that cannot be used comes back as an error value.
 */
#include "tests/support/TestCertificates.h"

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

namespace velmora {
namespace {

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("test certificates: " + what);
}

// The shared pointer carries EVP_PKEY_free as its deleter, so the key is freed with its last
// holder.
std::shared_ptr<EVP_PKEY> makeKey() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (key == nullptr) fail("key generation failed");
    return {key, EVP_PKEY_free};
}

// The context names both certificates because values such as "hash" and "keyid:always" are
// computed from them rather than taken literally. The certificate's public key must therefore be
// set already.
void addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (extension == nullptr) fail("bad extension " + std::string(value));
    // Position -1 appends. The certificate takes a copy, so the extension made here is freed
    // below.
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// Long enough for any test run.
constexpr long leafLifetimeSeconds = 7 * 24 * 3600;
// An authority may be kept between runs (the run command's fake computer).
constexpr long authorityLifetimeSeconds = 365 * 24 * 3600;

// Issued by `issuer` with `issuerKey`; self-signed when issuer is null.
std::shared_ptr<X509> makeCertificate(const std::string& commonName, EVP_PKEY* key, X509* issuer,
                                      EVP_PKEY* issuerKey, const std::string& subjectAltNames) {
    std::shared_ptr<X509> certificate(X509_new(), X509_free);
    X509* cert = certificate.get();
    // The field counts from zero: 2 means X.509 version 3, the version that allows extensions.
    X509_set_version(cert, 2);

    unsigned char serialBytes[16];
    if (RAND_bytes(serialBytes, sizeof serialBytes) != 1) fail("no random bytes");
    // Clearing the top bit keeps the serial positive within its 16 bytes, with no extra leading
    // zero in the encoding; a first byte of 0xff becomes 0x7f.
    serialBytes[0] &= 0x7f;
    BIGNUM* serial = BN_bin2bn(serialBytes, sizeof serialBytes, nullptr);
    BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(cert));
    BN_free(serial);

    // An hour of slack for clocks.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    // A null issuer gets the 365 days of an authority, any other certificate 7 days, which is
    // 604800 seconds.
    X509_gmtime_adj(X509_getm_notAfter(cert), issuer == nullptr ? authorityLifetimeSeconds : leafLifetimeSeconds);

    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Velmora Tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    X509* signer = issuer != nullptr ? issuer : cert;
    // Copied from the signer's subject, so a self-signed certificate needs its own subject filled
    // in before this line.
    X509_set_issuer_name(cert, X509_get_subject_name(signer));
    // Must precede the extensions, since the subject key identifier is a hash of this key.
    X509_set_pubkey(cert, key);

    addExtension(cert, signer, NID_subject_key_identifier, "hash");
    if (issuer == nullptr) {
        // A path length of 0 lets the authority issue server certificates but no further
        // authorities beneath it.
        addExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
        addExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        // Takes the key identifier from the issuer's certificate; an issuer that has none makes
        // this extension fail, and with it the whole certificate.
        addExtension(cert, signer, NID_authority_key_identifier, "keyid:always");
        addExtension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert, signer, NID_key_usage, "critical,digitalSignature");
        addExtension(cert, signer, NID_ext_key_usage, "serverAuth");
        addExtension(cert, signer, NID_subject_alt_name, subjectAltNames.c_str());
    }
    // The signature covers everything set above, so it comes last. Without an issuer key the
    // certificate signs itself with its own key.
    if (X509_sign(cert, issuerKey != nullptr ? issuerKey : key, EVP_sha256()) == 0) fail("signing failed");
    return certificate;
}

std::string pemOf(X509* certificate) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, certificate);
    char* data = nullptr;
    long size = BIO_get_mem_data(bio, &data);
    // The buffer belongs to the BIO, so the text is copied out before the BIO is freed.
    std::string text(data, static_cast<size_t>(size));
    BIO_free(bio);
    return text;
}

std::string pemOf(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    // No cipher is given, so the key is written unencrypted and can be read back without a
    // passphrase.
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long size = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<size_t>(size));
    BIO_free(bio);
    return text;
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
    // Creates a new file or fails: O_EXCL refuses a path that exists already, symbolic links
    // included, and mode 0600 keeps the private keys to the user from the moment the file exists.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) fail("cannot write " + path.string());
    size_t written = 0;
    // write() may take only part of the text, so each round continues after the bytes already
    // written.
    while (written < text.size()) {
        ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n <= 0) {
            ::close(fd);
            fail("cannot write " + path.string());
        }
        written += static_cast<size_t>(n);
    }
    ::close(fd);
}

struct Authority {
    std::shared_ptr<EVP_PKEY> key;
    std::shared_ptr<X509> certificate;
};

Authority makeAuthority(const std::string& name) {
    Authority authority;
    authority.key = makeKey();
    authority.certificate = makeCertificate(name, authority.key.get(), nullptr, nullptr, "");
    return authority;
}

std::expected<Authority, TestAuthorityFailure> readAuthority(const TestAuthority& kept) {
    Authority authority;
    const auto reading = [](const std::string& pem) {
        // The BIO reads the string in place without copying it, so the PEM text must outlive the
        // BIO.
        return std::shared_ptr<BIO>(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
    };
    if (auto bio = reading(kept.certificatePEM))
        authority.certificate.reset(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), X509_free);
    if (auto bio = reading(kept.keyPEM))
        authority.key.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    // A failed parse leaves a null pointer, so missing text, broken PEM and a key of another
    // certificate all end here as unreadable.
    if (!authority.certificate || !authority.key ||
        X509_check_private_key(authority.certificate.get(), authority.key.get()) != 1)
        return std::unexpected(TestAuthorityFailure::unreadable);
    if (X509_check_ca(authority.certificate.get()) < 1) return std::unexpected(TestAuthorityFailure::notAnAuthority);
    // It must outlive the server certificates issued from it now.
    std::time_t until = std::time(nullptr) + leafLifetimeSeconds;
    // These comparisons return a negative number for an earlier time, a positive one for a later
    // time and 0 on error, so an unreadable date is refused too. An authority with six days left
    // is refused although it is still valid, because a leaf issued now runs for seven.
    if (X509_cmp_current_time(X509_get0_notBefore(authority.certificate.get())) >= 0 ||
        X509_cmp_time(X509_get0_notAfter(authority.certificate.get()), &until) <= 0)
        return std::unexpected(TestAuthorityFailure::expiring);
    return authority;
}

struct AdoptedAuthority {
    std::mutex mutex;
    std::optional<Authority> authority;
    // Set once shared() has picked its authority; from then on adopting one could have no effect.
    bool sharedMade = false;
};

AdoptedAuthority& adopted() {
    // Made on first use, so it is ready even if called while other statics are being initialised.
    static AdoptedAuthority state;
    return state;
}

std::unique_ptr<TestLeaf> makeLeaf(const Authority& authority, const std::string& host,
                                   const std::string& subjectAltNames,
                                   const std::filesystem::path& directory, const std::string& fileStem) {
    auto key = makeKey();
    auto certificate = makeCertificate(host, key.get(), authority.certificate.get(), authority.key.get(),
                                       subjectAltNames);
    auto certificateFile = directory / (fileStem + ".pem");
    auto keyFile = directory / (fileStem + ".key");
    // Both files are written before the leaf is returned, so a server can load them by path
    // straight away.
    writeFile(certificateFile, pemOf(certificate.get()));
    writeFile(keyFile, pemOf(key.get()));
    return std::make_unique<TestLeaf>(std::move(certificate), std::move(key), certificateFile, keyFile);
}

}  // namespace

TestLeaf::TestLeaf(std::shared_ptr<X509> certificate, std::shared_ptr<EVP_PKEY> key,
                   std::filesystem::path certificateFile, std::filesystem::path keyFile)
    : certificate_(std::move(certificate)),
      key_(std::move(key)),
      certificateFile_(std::move(certificateFile)),
      keyFile_(std::move(keyFile)) {}

std::string TestLeaf::certificatePem() const {
    // Read from the file on each call, not from the certificate in memory, so the text is empty
    // once the directory is gone.
    std::ifstream file(certificateFile_);
    std::stringstream pem;
    pem << file.rdbuf();
    return pem.str();
}

std::expected<void, TestAuthorityFailure> TestCertificates::adoptAuthority(const TestAuthority& kept) {
    // Checked before the lock is taken, so an unusable authority gets its own error even when it
    // also comes too late. A second adoption before shared() replaces the first.
    auto authority = readAuthority(kept);
    if (!authority) return std::unexpected(authority.error());
    std::lock_guard lock(adopted().mutex);
    if (adopted().sharedMade) return std::unexpected(TestAuthorityFailure::tooLate);
    adopted().authority = std::move(*authority);
    return {};
}

TestAuthority TestCertificates::authority() const { return {caPEM_, caKeyPEM_}; }

const TestCertificates& TestCertificates::shared() {
    // Initialised once even when several threads call at the same time; its destructor removes the
    // directory at exit.
    static const TestCertificates certificates;
    return certificates;
}

TestCertificates::TestCertificates() {
    const char* temporary = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset and falls back to /tmp.
    std::string pattern = std::string(temporary != nullptr && *temporary != '\0' ? temporary : "/tmp") +
                          "/velmora-certs-XXXXXX";
    // mkdtemp writes the name it chose over the XXXXXX, so it needs a writable copy ending in a
    // null character.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) fail("cannot create a temporary directory");
    directory_ = buffer.data();

    const std::string computerNames = std::string("DNS:") + computerHost + ",DNS:*." + computerHost +
                                      ",DNS:localhost,IP:127.0.0.1";
    const std::string controlNames = std::string("DNS:") + controlHost + ",DNS:localhost,IP:127.0.0.1";

    Authority authority;
    {
        std::lock_guard lock(adopted().mutex);
        // Setting the flag and choosing the authority under one lock means a concurrent adoption
        // is either used here or told it was too late.
        adopted().sharedMade = true;
        authority = adopted().authority ? *adopted().authority : makeAuthority("Velmora Test CA");
    }
    caPEM_ = pemOf(authority.certificate.get());
    // The authority's key stays in memory for authority(); only its certificate goes to a file.
    caKeyPEM_ = pemOf(authority.key.get());
    caFile_ = directory_ / "ca.pem";
    writeFile(caFile_, caPEM_);
    computer_ = makeLeaf(authority, computerHost, computerNames, directory_, "computer");
    control_ = makeLeaf(authority, controlHost, controlNames, directory_, "control");

    Authority foreign = makeAuthority("Unrelated Test CA");
    foreignCAFile_ = directory_ / "foreign-ca.pem";
    writeFile(foreignCAFile_, pemOf(foreign.certificate.get()));
    // The same names as the real computer leaf, so a client that refuses this one does so because
    // of the issuer and not the host name.
    foreignComputer_ = makeLeaf(foreign, computerHost, computerNames, directory_, "foreign-computer");
}

TestCertificates::~TestCertificates() {
    // Errors go into this variable, because an exception leaving a destructor would end the
    // process.
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

}  // namespace velmora
