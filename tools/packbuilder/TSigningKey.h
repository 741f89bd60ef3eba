#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

typedef struct evp_pkey_st EVP_PKEY;

namespace packbuilder {

/// An Ed25519 private key that signs published documents. The text forms are what the launcher
/// reads: the public key and every signature as one line of standard base64.
class TSigningKey
{
public:
    static constexpr int PublicKeySize = 32;
    static constexpr int SignatureSize = 64;

    /// A fresh key from the system's random source.
    static TSigningKey generate();
    /// Reads an unencrypted PEM private key; throws TPackBuildError when the file can't be read
    /// or holds no Ed25519 private key.
    static TSigningKey fromPemFile(const QString& path);

    /// The private key as PKCS#8 PEM ("-----BEGIN PRIVATE KEY-----").
    QByteArray privateKeyPem() const;
    /// The raw 32-byte public key in base64, one line with its newline.
    QByteArray publicKeyText() const;
    /// The raw 64-byte signature over the exact bytes of Data.
    QByteArray sign(const QByteArray& data) const;
    /// The detached signature file's content: the signature in base64, one line with its newline.
    QByteArray signatureText(const QByteArray& data) const;

private:
    struct TKeyDeleter
    {
        void operator()(EVP_PKEY* key) const;
    };

    explicit TSigningKey(EVP_PKEY* key);

    std::unique_ptr<EVP_PKEY, TKeyDeleter> m_key;
};

} // namespace packbuilder
