#include "support/PackageTestData.h"
#include "support/TestProcess.h"

#include "chunking/TFileChunkScanner.h"
#include "compression/TContainerDecoder.h"
#include "compression/TContainerHeader.h"
#include "configuration/TLauncherConfigurationReader.h"
#include "configuration/TPackage.h"
#include "configuration/TPackageBuild.h"
#include "hash/TSha256.h"
#include "packbuilder/TMainConfigurationWriter.h"
#include "packbuilder/TPackBuildError.h"
#include "packbuilder/TPackageBuilder.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace orvan::launcher;
using namespace packagetest;

namespace {

const QString Tool = testsupport::builtTool(QStringLiteral("quenmar-pack"));

/// Identity of a file on disk: a rewrite, even with the same bytes, changes it.
struct TFileIdentity
{
    quint64 inode = 0;
    qint64 modifiedNanoseconds = 0;
    bool operator==(const TFileIdentity& other) const
    {
        return inode == other.inode && modifiedNanoseconds == other.modifiedNanoseconds;
    }
};

std::map<QString, TFileIdentity> objectIdentities(const QString& output)
{
    std::map<QString, TFileIdentity> identities;
    QDirIterator iterator(QDir(output).filePath(QStringLiteral("objects")), QDir::Files | QDir::Hidden,
                          QDirIterator::Subdirectories);
    while (iterator.hasNext()) {
        const QString path = iterator.next();
        struct stat status = {};
        if (::stat(QFile::encodeName(path).constData(), &status) == 0)
            identities[path] = {quint64(status.st_ino),
                                qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
    }
    return identities;
}

/// Checks one published object against its record: it lies below Output, its packed size and
/// hash fit the file, and it decodes to content of the recorded size and hash. Returns the content.
QByteArray checkedContent(const TChunkInPackage& object, const QString& output)
{
    const QString path = object.url.toLocalFile();
    if (!path.startsWith(QDir(output).absolutePath() + QLatin1Char('/')))
        return QByteArray("object outside the output folder");
    const QByteArray packed = readFile(path);
    if (quint64(packed.size()) != object.packedSize || shared::TSha256::hash(packed) != object.packedHash)
        return QByteArray("packed size or hash wrong");
    const QByteArray content = object.unpack ? shared::decompressContainer(packed) : packed;
    if (quint64(content.size()) != object.unpackedSize || shared::TSha256::hash(content) != object.unpackedHash)
        return QByteArray("unpacked size or hash wrong");
    return content;
}

/// The published content of File: its chunks concatenated, or its own object.
QByteArray publishedContent(const TPackageConfigurationReader& reader, const TFileInPackage& file,
                            const QString& output)
{
    if (file.chunkIndices.empty())
        return checkedContent(file.download, output);
    if (!reader.hasValidChunkIndices(file) || !reader.chunksAddUpToFileSize(file))
        return QByteArray("chunk list unusable");
    QByteArray content;
    for (const qint32 index : file.chunkIndices)
        content += checkedContent(reader.chunks()[std::size_t(index)], output);
    return content;
}

int runTool(const QStringList& arguments, QByteArray* output = nullptr)
{
    const testsupport::TProcessResult result = testsupport::runProcess(Tool, arguments);
    if (output != nullptr)
        *output = result.standardOutput;
    return result.exitCode;
}

QJsonObject readJson(const QString& path)
{
    return QJsonDocument::fromJson(readFile(path)).object();
}

QJsonObject firstBuild(const QJsonObject& main)
{
    const QJsonObject package = main.value(QStringLiteral("packages")).toArray().at(0).toObject();
    return package.value(QStringLiteral("builds")).toArray().at(0).toObject();
}

/// Whether `openssl pkeyutl` accepts File.sig as the signature of File by the key in PublicKeyFile
/// (a .pub line, turned into the PEM form openssl reads; work files go to Folder).
bool opensslVerifies(const QString& file, const QString& publicKeyFile, const QString& folder)
{
    // An Ed25519 SubjectPublicKeyInfo is this fixed DER header followed by the raw key.
    const QByteArray der =
        QByteArray::fromHex("302a300506032b6570032100") + QByteArray::fromBase64(readFile(publicKeyFile).trimmed());
    const QString pem = QDir(folder).filePath(QStringLiteral("verify.pem"));
    const QString signature = QDir(folder).filePath(QStringLiteral("verify.sig"));
    writeFile(pem, "-----BEGIN PUBLIC KEY-----\n" + der.toBase64() + "\n-----END PUBLIC KEY-----\n");
    writeFile(signature, QByteArray::fromBase64(readFile(file + QStringLiteral(".sig")).trimmed()));
    return testsupport::runProcess(QStringLiteral("openssl"),
                                   {QStringLiteral("pkeyutl"), QStringLiteral("-verify"), QStringLiteral("-pubin"),
                                    QStringLiteral("-inkey"), pem, QStringLiteral("-rawin"), QStringLiteral("-in"),
                                    file, QStringLiteral("-sigfile"), signature})
               .exitCode == 0;
}

} // namespace

class TestPackBuilder : public QObject
{
    Q_OBJECT

private:
    QString path(const QString& relative) const { return QDir(m_root->path()).filePath(relative); }

    std::unique_ptr<QTemporaryDir> m_root;

private slots:
    void init()
    {
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(m_root->isValid());
    }

    void cleanup() { m_root.reset(); }

    void publishedDataMatchesTheSource_data()
    {
        QTest::addColumn<int>("algorithm");
        QTest::newRow("stored") << int(shared::EContainerAlgorithm::Stored);
        QTest::newRow("deflate") << int(shared::EContainerAlgorithm::Deflate);
        QTest::newRow("lzip") << int(shared::EContainerAlgorithm::Lzip);
        QTest::newRow("lzma") << int(shared::EContainerAlgorithm::Lzma);
        QTest::newRow("zstd") << int(shared::EContainerAlgorithm::Zstd);
    }

    void publishedDataMatchesTheSource()
    {
        QFETCH(int, algorithm);
        const QByteArray text = QByteArray("the same line again and again\n").repeated(20000);
        writeFile(path(QStringLiteral("source/big.bin")), blocks({1}) + text);
        writeFile(path(QStringLiteral("source/text.txt")), text);
        writeFile(path(QStringLiteral("source/sub/dir/copy.txt")), text);
        writeFile(path(QStringLiteral("source/empty")), QByteArray());
        writeFile(path(QStringLiteral("source/.hidden")), "hidden");
        writeFile(path(QStringLiteral("source/run.sh")), "#!/bin/sh\n");
        QFile::setPermissions(path(QStringLiteral("source/run.sh")),
                              QFile::permissions(path(QStringLiteral("source/run.sh"))) | QFileDevice::ExeOwner);
        packbuilder::TBuildOptions options =
            testBuildOptions(path(QStringLiteral("source")), path(QStringLiteral("out")), QStringLiteral("5"));
        options.algorithm = shared::EContainerAlgorithm(algorithm);
        options.level = 1;
        options.parameters = QStringList{QStringLiteral("-a"), QStringLiteral("b c")};
        options.generation = QStringLiteral("second");
        options.variant = QStringLiteral("beta");

        const TPackageConfigurationReader reader = buildPackage(options);

        QVERIFY(reader.isValid());
        QCOMPARE(reader.version(), QStringLiteral("5"));
        QCOMPARE(reader.executable(), QStringLiteral("run.sh"));
        QCOMPARE(reader.parameters(), (QStringList{QStringLiteral("-a"), QStringLiteral("b c")}));
        QCOMPARE(reader.generation(), EPackageGeneration::Second);
        QCOMPARE(reader.variant(), EPackageVariant::Beta);
        QStringList names;
        for (const TFileInPackage& file : reader.files()) {
            names << file.localFile;
            const QByteArray source = readFile(path(QStringLiteral("source/") + file.localFile));
            QCOMPARE(file.unpackedSize, quint64(source.size()));
            QCOMPARE(file.unpackedHash, shared::TSha256::hash(source));
            QVERIFY2(publishedContent(reader, file, path(QStringLiteral("out"))) == source, qPrintable(file.localFile));
            QCOMPARE(file.executable, file.localFile == QLatin1String("run.sh"));
        }
        QCOMPARE(names, (QStringList{QStringLiteral(".hidden"), QStringLiteral("big.bin"), QStringLiteral("empty"),
                                     QStringLiteral("run.sh"), QStringLiteral("sub/dir/copy.txt"),
                                     QStringLiteral("text.txt")}));
        const TFileInPackage& big = *reader.files().find(QStringLiteral("big.bin"));
        QCOMPARE(big.chunkIndices.size(), std::size_t(2));
        QVERIFY(big.download.url.isEmpty());
        // Identical content is one object, and compressible content carries the chosen algorithm.
        const TFileInPackage& copy = *reader.files().find(QStringLiteral("sub/dir/copy.txt"));
        QCOMPARE(copy.download.url, reader.files().find(QStringLiteral("text.txt"))->download.url);
        shared::TContainerHeader header;
        QCOMPARE(shared::TContainerHeader::parse(readFile(copy.download.url.toLocalFile()), header),
                 shared::TContainerHeader::EParseResult::Valid);
        QCOMPARE(int(header.algorithmId), algorithm);
    }

    void rebuildReusesPublishedObjects()
    {
        writeFile(path(QStringLiteral("source/big.bin")), blocks({1, 2, 3}));
        writeFile(path(QStringLiteral("source/a.txt")), "first a");
        writeFile(path(QStringLiteral("source/b.txt")), "b stays");
        const QString out = path(QStringLiteral("out"));
        packbuilder::TBuildOptions options = testBuildOptions(path(QStringLiteral("source")), out, QStringLiteral("1"));
        options.algorithm = shared::EContainerAlgorithm::Deflate;
        packbuilder::TPackageBuilder(options).build();
        const std::map<QString, TFileIdentity> before = objectIdentities(out);
        QCOMPARE(before.size(), std::size_t(5));

        writeFile(path(QStringLiteral("source/big.bin")), blocks({1, 2, 4}));
        writeFile(path(QStringLiteral("source/a.txt")), "second a");
        options.version = QStringLiteral("2");
        const packbuilder::TBuildReport report = packbuilder::TPackageBuilder(options).build();

        QCOMPARE(report.objectsReused, 3);
        QCOMPARE(report.objectsWritten, 2);
        const std::map<QString, TFileIdentity> after = objectIdentities(out);
        QCOMPARE(after.size(), std::size_t(7));
        for (const auto& object : before) {
            QVERIFY(after.count(object.first) == 1);
            QVERIFY2(after.at(object.first) == object.second, qPrintable(object.first));
        }
        const TPackageConfigurationReader reader = readPackage(out);
        QCOMPARE(reader.version(), QStringLiteral("2"));
        for (const TFileInPackage& file : reader.files())
            QVERIFY(publishedContent(reader, file, out) == readFile(path(QStringLiteral("source/") + file.localFile)));

        options.version = QStringLiteral("3");
        options.pruneObjects = true;
        QCOMPARE(packbuilder::TPackageBuilder(options).build().objectsPruned, 2);
        QCOMPARE(objectIdentities(out).size(), std::size_t(5));
        const TPackageConfigurationReader pruned = readPackage(out);
        for (const TFileInPackage& file : pruned.files())
            QVERIFY(publishedContent(pruned, file, out) == readFile(path(QStringLiteral("source/") + file.localFile)));
    }

    void brokenObjectsAreRewrittenWhenVerified()
    {
        writeFile(path(QStringLiteral("source/a.txt")), "content of a");
        const QString out = path(QStringLiteral("out"));
        packbuilder::TBuildOptions options = testBuildOptions(path(QStringLiteral("source")), out, QStringLiteral("1"));
        const TPackageConfigurationReader first = buildPackage(options);
        writeFile(first.files().front().download.url.toLocalFile(), "garbage");

        options.verifyExistingObjects = true;
        const TPackageConfigurationReader second = buildPackage(options);

        QVERIFY(publishedContent(second, second.files().front(), out) == "content of a");
    }

    void objectsAreReadableByTheWebServer()
    {
        // The web server that serves the objects usually runs as another user.
        const mode_t previousMask = ::umask(022);
        writeFile(path(QStringLiteral("source/a.txt")), "content of a");
        const TPackageConfigurationReader reader = buildPackage(
            testBuildOptions(path(QStringLiteral("source")), path(QStringLiteral("out")), QStringLiteral("1")));
        ::umask(previousMask);

        QVERIFY(QFile::permissions(reader.files().front().download.url.toLocalFile()) & QFileDevice::ReadOther);
    }

    void outputInsideTheSourceIsNotPublished()
    {
        writeFile(path(QStringLiteral("source/a.txt")), "a");
        const QString out = path(QStringLiteral("source/published"));
        buildPackage(path(QStringLiteral("source")), out, QStringLiteral("1"));
        const TPackageConfigurationReader reader =
            buildPackage(path(QStringLiteral("source")), out, QStringLiteral("2"));
        QCOMPARE(reader.files().size(), std::size_t(1));
        QCOMPARE(reader.files().front().localFile, QStringLiteral("a.txt"));
    }

    void unpublishableSourceEntriesAreReported_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QString>("linkTarget");
        QTest::addColumn<QString>("message");
        QTest::newRow("link leaving the source") << QByteArray("secret.txt") << "../outside.txt"
                                                 << "'secret.txt': a symbolic link to '<root>/outside.txt', outside";
        QTest::newRow("name not UTF-8") << QByteArray("bad\xff.txt") << QString() << "the file name is not valid UTF-8";
    }

    void unpublishableSourceEntriesAreReported()
    {
        QFETCH(QByteArray, entry);
        QFETCH(QString, linkTarget);
        QFETCH(QString, message);
        writeFile(path(QStringLiteral("source/a.txt")), "a");
        writeFile(path(QStringLiteral("outside.txt")), "not for publishing");
        // A link that stays inside the source folder publishes the content it points to.
        QVERIFY(QFile::link(QStringLiteral("a.txt"), path(QStringLiteral("source/inside.txt"))));
        const QByteArray name = QFile::encodeName(path(QStringLiteral("source/"))) + entry;
        if (linkTarget.isEmpty())
            QVERIFY(::close(::creat(name.constData(), 0644)) == 0);
        else
            QVERIFY(::symlink(QFile::encodeName(linkTarget).constData(), name.constData()) == 0);

        const packbuilder::TBuildOptions options =
            testBuildOptions(path(QStringLiteral("source")), path(QStringLiteral("out")), QStringLiteral("1"));
        QString error;
        try {
            packbuilder::TPackageBuilder(options).build();
        } catch (const packbuilder::TPackBuildError& failure) {
            error = QString::fromUtf8(failure.what());
        }
        QVERIFY(::unlink(name.constData()) == 0);
        QVERIFY2(error.startsWith(QStringLiteral("cannot publish '")) &&
                     error.contains(QString(message).replace(QStringLiteral("<root>"), m_root->path())),
                 qPrintable(error));
        const TPackageConfigurationReader reader = buildPackage(options);
        QCOMPARE(reader.files().size(), std::size_t(2));
        QCOMPARE(publishedContent(reader, *reader.files().find(QStringLiteral("inside.txt")), path("out")),
                 QByteArray("a"));
    }

    void assetDocumentSharesTheChunkList()
    {
        writeFile(path(QStringLiteral("source/client.bin")), blocks({1, 2}));
        writeFile(path(QStringLiteral("assets/assets.bin")), blocks({2, 3}));
        writeFile(path(QStringLiteral("assets/level.txt")), "level data");
        const QString out = path(QStringLiteral("out"));
        packbuilder::TBuildOptions options = testBuildOptions(path(QStringLiteral("source")), out, QStringLiteral("4"));
        options.assetsSourceDirectory = path(QStringLiteral("assets"));
        options.assetsVersion = QStringLiteral("7");

        const TPackageConfigurationReader reader = buildPackage(options);

        QVERIFY(reader.isValid());
        QCOMPARE(reader.assetsVersion(), QStringLiteral("7"));
        QCOMPARE(reader.files().size(), std::size_t(3));
        QCOMPARE(reader.chunks().size(), std::size_t(3));
        for (const TFileInPackage& file : reader.files()) {
            const QString source =
                file.localFile == QLatin1String("client.bin") ? QStringLiteral("source/") : QStringLiteral("assets/");
            QVERIFY2(publishedContent(reader, file, out) == readFile(path(source + file.localFile)),
                     qPrintable(file.localFile));
        }
        QCOMPARE(reader.files().find(QStringLiteral("assets.bin"))->chunkIndices, (std::vector<qint32>{1, 2}));

        writeFile(path(QStringLiteral("assets/client.bin")), "clash");
        QVERIFY_EXCEPTION_THROWN(packbuilder::TPackageBuilder(options).build(), packbuilder::TPackBuildError);
    }

    void mainConfigurationListsSeveralPackages()
    {
        const QString mainPath = path(QStringLiteral("cdn/main.json"));
        packbuilder::TMainConfigurationEntry client;
        client.name = QStringLiteral("Client");
        client.directoryName = QStringLiteral("client");
        client.packageUrl = packbuilder::TMainConfigurationWriter::relativeUrl(
            mainPath, path(QStringLiteral("cdn/client/package.json")));
        packbuilder::TMainConfigurationEntry test = client;
        test.name = QStringLiteral("Test client");
        test.directoryName = QStringLiteral("testclient");
        test.packageUrl = QStringLiteral("test client/package.json");
        test.assetsUrl = QStringLiteral("test client/assets.json");
        {
            packbuilder::TMainConfigurationWriter writer(mainPath);
            writer.setPackage(client);
            writer.setPackage(test);
            writer.setServiceUrl(QStringLiteral("hints"), QStringLiteral("https://example.invalid/hints.json"));
            writer.write();
        }
        {
            client.installAutomatically = true;
            client.operatingSystem = QStringLiteral("windows");
            packbuilder::TMainConfigurationWriter writer(mainPath);
            writer.setPackage(client);
            writer.write();
        }

        const TLauncherConfigurationReader reader(readFile(mainPath), QUrl::fromLocalFile(path(QStringLiteral("cdn"))));
        QCOMPARE(reader.packages().size(), std::size_t(2));
        const TPackage& first = *reader.packages().at(0);
        QCOMPARE(first.name(), QStringLiteral("Client"));
        QVERIFY(first.installAutomatically());
        QCOMPARE(first.builds().size(), std::size_t(2));
        QVERIFY(first.currentBuild() != nullptr);
        QCOMPARE(first.currentBuild()->url().toLocalFile(), path(QStringLiteral("cdn/client/package.json")));
        const TPackage& second = *reader.packages().at(1);
        QCOMPARE(second.directoryName(), QStringLiteral("testclient"));
        QCOMPARE(second.currentBuild()->assetsUrl().toLocalFile(), path(QStringLiteral("cdn/test client/assets.json")));
        QCOMPARE(reader.hintsUrl(), QUrl(QStringLiteral("https://example.invalid/hints.json")));

        QVERIFY_EXCEPTION_THROWN(packbuilder::TMainConfigurationWriter::relativeUrl(
                                     mainPath, path(QStringLiteral("elsewhere/package.json"))),
                                 packbuilder::TPackBuildError);
    }

    void toolChunksAndBuilds()
    {
        const QString file = path(QStringLiteral("source/data.bin"));
        writeFile(file, blocks({4, 5}) + "rest");
        QByteArray output;
        QCOMPARE(runTool({QStringLiteral("chunk"), file}, &output), 0);
        const QList<QByteArray> lines = output.trimmed().split('\n');
        const std::vector<shared::TChunkPiece> pieces = shared::chunkFile(file);
        QCOMPARE(std::size_t(lines.size()), pieces.size());
        for (std::size_t index = 0; index < pieces.size(); ++index) {
            const QJsonObject line = QJsonDocument::fromJson(lines.at(int(index))).object();
            QCOMPARE(quint64(line.value(QStringLiteral("offset")).toDouble()), pieces[index].offset);
            QCOMPARE(quint64(line.value(QStringLiteral("size")).toDouble()), pieces[index].size);
            QCOMPARE(line.value(QStringLiteral("sha256")).toString().toLatin1(), pieces[index].sha256.toHex());
        }

        const QString out = path(QStringLiteral("cdn/client"));
        QCOMPARE(runTool({QStringLiteral("build"), path(QStringLiteral("source")), out, QStringLiteral("--version"),
                          QStringLiteral("3"), QStringLiteral("--algorithm"), QStringLiteral("lzip"),
                          QStringLiteral("--chunk-threshold"), QStringLiteral("4M"), QStringLiteral("--main-config"),
                          path(QStringLiteral("cdn/main.json")), QStringLiteral("--install-automatically"),
                          QStringLiteral("true")}),
                 0);
        const TPackageConfigurationReader reader = readPackage(out);
        QCOMPARE(reader.version(), QStringLiteral("3"));
        QVERIFY(publishedContent(reader, reader.files().front(), out) == readFile(file));
        const QJsonObject main = QJsonDocument::fromJson(readFile(path(QStringLiteral("cdn/main.json")))).object();
        QCOMPARE(
            main.value(QStringLiteral("packages")).toArray().at(0).toObject().value(QStringLiteral("name")).toString(),
            QStringLiteral("client"));

        QCOMPARE(runTool({QStringLiteral("build"), QStringLiteral("--help")}, &output), 0);
        for (const char* option : {"--version",
                                   "--executable",
                                   "--parameter",
                                   "--generation",
                                   "--variant",
                                   "--description",
                                   "--executable-file",
                                   "--no-executable-bits",
                                   "--chunk-threshold",
                                   "--algorithm",
                                   "--level",
                                   "--assets",
                                   "--assets-version",
                                   "--package-file",
                                   "--asset-file",
                                   "--verify-objects",
                                   "--prune",
                                   "--main-config",
                                   "--name",
                                   "--directory-name",
                                   "--install-automatically",
                                   "--logo-link",
                                   "--package-url",
                                   "--assets-url",
                                   "--os",
                                   "--architecture",
                                   "--launcher",
                                   "--hints-url",
                                   "--funnel-url",
                                   "--survey-url",
                                   "--sign-key",
                                   "--serial",
                                   "--expires-in"})
            QVERIFY2(output.contains(QByteArray(option) + ' '), option);
        QCOMPARE(runTool({QStringLiteral("build"), path(QStringLiteral("source"))}), 2);

        // Without a version the content names the version: an unchanged source keeps it.
        const QString unversioned = path(QStringLiteral("cdn/unversioned"));
        QCOMPARE(runTool({QStringLiteral("build"), path(QStringLiteral("source")), unversioned}), 0);
        const QString version = readPackage(unversioned).version();
        QCOMPARE(version.size(), 12);
        QCOMPARE(runTool({QStringLiteral("build"), path(QStringLiteral("source")), unversioned}), 0);
        QCOMPARE(readPackage(unversioned).version(), version);
        writeFile(path(QStringLiteral("source/new.txt")), "new");
        QCOMPARE(runTool({QStringLiteral("build"), path(QStringLiteral("source")), unversioned}), 0);
        QVERIFY(readPackage(unversioned).version() != version);
    }

    void launcherBundleBecomesTheLauncherPackage_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QByteArray>("refusal");
        QTest::newRow("version from the bundle")
            << QByteArray("quenmar-launcher 0.0.14") << QStringList() << QStringLiteral("0.0.14") << QByteArray();
        QTest::newRow("launcher without --version")
            << QByteArray("Version: 0.0.13") << QStringList() << QString() << QByteArray("--version TEXT");
        QTest::newRow("explicit version")
            << QByteArray("Version: 0.0.13") << QStringList{QStringLiteral("--version"), QStringLiteral("0.0.13.1")}
            << QStringLiteral("0.0.13.1") << QByteArray();
        QTest::newRow("game package option")
            << QByteArray("quenmar-launcher 0.0.14")
            << QStringList{QStringLiteral("--install-automatically"), QStringLiteral("true")} << QString()
            << QByteArray("--install-automatically");
    }

    void launcherBundleBecomesTheLauncherPackage()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QStringList, options);
        QFETCH(QString, version);
        QFETCH(QByteArray, refusal);
        // A bundle has a second program at its top, so only --launcher can tell which one to start.
        const QString bundle = path(QStringLiteral("bundle"));
        writeFile(bundle + QStringLiteral("/quenmar-launcher"), "#!/bin/sh\necho '" + answer + "'\n");
        writeFile(bundle + QStringLiteral("/install.sh"), "#!/bin/sh\n");
        writeFile(bundle + QStringLiteral("/lib/libQt5Core.so.5"), "library");
        for (const char* program : {"/quenmar-launcher", "/install.sh"})
            QFile::setPermissions(bundle + QLatin1String(program), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        const QString mainPath = path(QStringLiteral("cdn/main.json"));
        writeFile(mainPath, R"({"packages": [{"name": "Client", "directoryname": "client"}], "custom": 7})");

        const QString out = path(QStringLiteral("cdn/launcher"));
        const QStringList arguments =
            QStringList{QStringLiteral("build"),         bundle,   out,
                        QStringLiteral("--main-config"), mainPath, QStringLiteral("--launcher")} +
            options;
        const testsupport::TProcessResult result = testsupport::runProcess(Tool, arguments);
        if (!refusal.isEmpty()) {
            QCOMPARE(result.exitCode, 1);
            QVERIFY2(result.standardError.contains(refusal), result.standardError.constData());
            QVERIFY(!QFile::exists(out + QStringLiteral("/package.json")));
            return;
        }
        QCOMPARE(result.exitCode, 0);
        // Publishing again updates the entry instead of adding one.
        QCOMPARE(testsupport::runProcess(Tool, arguments).exitCode, 0);

        const TPackageConfigurationReader package = readPackage(out);
        QCOMPARE(package.version(), version);
        QCOMPARE(package.executable(), QStringLiteral("quenmar-launcher"));
        const QJsonObject main = QJsonDocument::fromJson(readFile(mainPath)).object();
        QCOMPARE(main.value(QStringLiteral("custom")).toInt(), 7);
        QCOMPARE(main.value(QStringLiteral("launcher")).toObject().value(QStringLiteral("builds")).toArray().size(), 1);
        const TLauncherConfigurationReader reader(readFile(mainPath), QUrl::fromLocalFile(path(QStringLiteral("cdn"))));
        QCOMPARE(reader.packages().size(), std::size_t(1));
        QVERIFY(reader.launcherPackage() != nullptr);
        QVERIFY(reader.launcherPackage()->currentBuild() != nullptr);
        QCOMPARE(reader.launcherPackage()->currentBuild()->url().toLocalFile(), out + QStringLiteral("/package.json"));
    }
    void keygenMakesKeysThatSignFiles()
    {
        const QString prefix = path(QStringLiteral("keys/publisher"));
        QVERIFY(QDir().mkpath(path(QStringLiteral("keys"))));
        // A permissive umask must not widen the private key's mode.
        const mode_t previousMask = ::umask(0);
        const int exitCode = runTool({QStringLiteral("keygen"), prefix});
        ::umask(previousMask);
        QCOMPARE(exitCode, 0);
        struct stat status = {};
        QCOMPARE(::stat(QFile::encodeName(prefix + QStringLiteral(".key")).constData(), &status), 0);
        QCOMPARE(status.st_mode & 07777, mode_t(0600));
        const QByteArray privateKey = readFile(prefix + QStringLiteral(".key"));
        QVERIFY(privateKey.startsWith("-----BEGIN PRIVATE KEY-----\n"));
        const QByteArray publicKey = readFile(prefix + QStringLiteral(".pub"));
        QVERIFY(publicKey.endsWith('\n') && publicKey.count('\n') == 1);
        QCOMPARE(QByteArray::fromBase64(publicKey.trimmed(), QByteArray::AbortOnBase64DecodingErrors).size(), 32);

        const testsupport::TProcessResult again = testsupport::runProcess(Tool, {QStringLiteral("keygen"), prefix});
        QCOMPARE(again.exitCode, 1);
        QVERIFY2(again.standardError.contains("already exists"), again.standardError.constData());
        QCOMPARE(readFile(prefix + QStringLiteral(".key")), privateKey);
        QCOMPARE(readFile(prefix + QStringLiteral(".pub")), publicKey);

        const QString file = path(QStringLiteral("release notes.txt"));
        writeFile(file, QByteArrayLiteral("any bytes\r\n\0at all"));
        QCOMPARE(runTool({QStringLiteral("sign"), QStringLiteral("--key"), prefix + QStringLiteral(".key"), file}), 0);
        QVERIFY(opensslVerifies(file, prefix + QStringLiteral(".pub"), m_root->path()));
        writeFile(file, QByteArrayLiteral("any bytes\r\n\0at alL"));
        QVERIFY(!opensslVerifies(file, prefix + QStringLiteral(".pub"), m_root->path()));
    }

    void mainConfigurationIsSignedPinnedAndFresh()
    {
        const QString key = path(QStringLiteral("publisher"));
        QCOMPARE(runTool({QStringLiteral("keygen"), key}), 0);
        writeFile(path(QStringLiteral("source/client.bin")), "client");
        writeFile(path(QStringLiteral("assets/textures.bin")), "textures");
        const QString out = path(QStringLiteral("cdn/game"));
        const QString mainPath = path(QStringLiteral("cdn/main.json"));
        const QStringList mainConfig{QStringLiteral("main-config"), out, QStringLiteral("--main-config"), mainPath};
        const QStringList signing{QStringLiteral("--sign-key"), key + QStringLiteral(".key")};

        // Unsigned: pinned, but no serial and no signature.
        QCOMPARE(runTool({QStringLiteral("build"), path(QStringLiteral("source")), out, QStringLiteral("--assets"),
                          path(QStringLiteral("assets")), QStringLiteral("--main-config"), mainPath}),
                 0);
        QJsonObject main = readJson(mainPath);
        QCOMPARE(firstBuild(main).value(QStringLiteral("sha256")).toString().toLatin1(),
                 shared::TSha256::hexHash(readFile(out + QStringLiteral("/package.json"))));
        QCOMPARE(firstBuild(main).value(QStringLiteral("assetssha256")).toString().toLatin1(),
                 shared::TSha256::hexHash(readFile(out + QStringLiteral("/assets.json"))));
        QVERIFY(!main.contains(QStringLiteral("serial")));
        QVERIFY(!QFile::exists(mainPath + QStringLiteral(".sig")));

        // Each signed write verifies and moves the serial on; --serial sets it.
        const struct
        {
            QStringList options;
            int serial;
        } writes[] = {{{}, 1}, {{}, 2}, {{QStringLiteral("--serial"), QStringLiteral("10")}, 10}, {{}, 11}};
        for (const auto& write : writes) {
            QCOMPARE(runTool(mainConfig + signing + write.options), 0);
            QVERIFY(opensslVerifies(mainPath, key + QStringLiteral(".pub"), m_root->path()));
            QCOMPARE(readJson(mainPath).value(QStringLiteral("serial")).toInt(), write.serial);
        }

        const QDateTime before = QDateTime::currentDateTimeUtc();
        QCOMPARE(runTool(mainConfig + signing + QStringList{QStringLiteral("--expires-in"), QStringLiteral("30")}), 0);
        const QString expires = readJson(mainPath).value(QStringLiteral("expires")).toString();
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"))
                     .match(expires)
                     .hasMatch(),
                 qPrintable(expires));
        const qint64 days = before.daysTo(QDateTime::fromString(expires, Qt::ISODate));
        QVERIFY2(days == 30 || days == 31, qPrintable(expires));

        // An unsigned write would leave a stale signature: refused, the document stays as signed.
        const QByteArray signedDocument = readFile(mainPath);
        const testsupport::TProcessResult unsignedWrite = testsupport::runProcess(Tool, mainConfig);
        QCOMPARE(unsignedWrite.exitCode, 1);
        QVERIFY2(unsignedWrite.standardError.contains("is signed"), unsignedWrite.standardError.constData());
        QCOMPARE(readFile(mainPath), signedDocument);
        QVERIFY(opensslVerifies(mainPath, key + QStringLiteral(".pub"), m_root->path()));
    }

    void mirrorOptionWritesTheBuildsMirrors()
    {
        writeFile(path(QStringLiteral("source/client.bin")), "client");
        const QString out = path(QStringLiteral("cdn/game"));
        const QString mainPath = path(QStringLiteral("cdn/main.json"));
        const QStringList mainConfig{QStringLiteral("main-config"), out, QStringLiteral("--main-config"), mainPath};
        const QString first = QStringLiteral("https://mirror-one.example.com/game/");
        const QString second = QStringLiteral("http://127.0.0.1:8080/copy");
        const auto mirrors = [&] { return firstBuild(readJson(mainPath)).value(QStringLiteral("mirrors")); };

        QCOMPARE(runTool({QStringLiteral("build"), path(QStringLiteral("source")), out, QStringLiteral("--main-config"),
                          mainPath}),
                 0);
        QVERIFY(mirrors().isUndefined());
        QCOMPARE(
            runTool(mainConfig + QStringList{QStringLiteral("--mirror"), first, QStringLiteral("--mirror"), second}),
            0);
        QCOMPARE(mirrors().toArray(), QJsonArray({first, second}));
        // Publishing again without the option keeps them.
        QCOMPARE(runTool(mainConfig), 0);
        QCOMPARE(mirrors().toArray(), QJsonArray({first, second}));

        const QByteArray written = readFile(mainPath);
        for (const QString& bad : {QStringLiteral("ftp://example.com/"), QStringLiteral("relative/folder"),
                                   QStringLiteral("https://example.com/?q=1")}) {
            const testsupport::TProcessResult result =
                testsupport::runProcess(Tool, mainConfig + QStringList{QStringLiteral("--mirror"), bad});
            QCOMPARE(result.exitCode, 1);
            QVERIFY2(result.standardError.contains("--mirror"), result.standardError.constData());
        }
        QCOMPARE(readFile(mainPath), written);
    }

    void unusableSigningKeysAreRefused_data()
    {
        QTest::addColumn<QStringList>("makeKey");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("refusal");
        const QStringList genpkey{QStringLiteral("genpkey"), QStringLiteral("-algorithm")};
        QTest::newRow("RSA key") << genpkey + QStringList{QStringLiteral("RSA")} << QByteArray()
                                 << QByteArray("not an Ed25519 key");
        QTest::newRow("encrypted key") << genpkey + QStringList{QStringLiteral("ED25519"), QStringLiteral("-aes256"),
                                                                QStringLiteral("-pass"), QStringLiteral("pass:secret")}
                                       << QByteArray() << QByteArray("no readable private key");
        QTest::newRow("public key instead")
            << QStringList() << QByteArray("MCowBQYDK2VwAyEA\n") << QByteArray("no readable private key");
        QTest::newRow("empty file") << QStringList() << QByteArray() << QByteArray("no readable private key");
    }

    void unusableSigningKeysAreRefused()
    {
        QFETCH(QStringList, makeKey);
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, refusal);
        const QString key = path(QStringLiteral("bad.key"));
        if (makeKey.isEmpty())
            writeFile(key, content);
        else
            QCOMPARE(
                testsupport::runProcess(QStringLiteral("openssl"), makeKey + QStringList{QStringLiteral("-out"), key})
                    .exitCode,
                0);
        const QString file = path(QStringLiteral("main.json"));
        writeFile(file, "{}");
        writeFile(path(QStringLiteral("source/a.txt")), "a");

        const QList<QStringList> commands{{QStringLiteral("sign"), QStringLiteral("--key"), key, file},
                                          {QStringLiteral("build"), path(QStringLiteral("source")),
                                           path(QStringLiteral("out")), QStringLiteral("--main-config"), file,
                                           QStringLiteral("--sign-key"), key}};
        for (const QStringList& command : commands) {
            const testsupport::TProcessResult result = testsupport::runProcess(Tool, command);
            QCOMPARE(result.exitCode, 1);
            QVERIFY2(result.standardError.contains(refusal), result.standardError.constData());
        }
        // Nothing is written: no signature, and the build stopped before publishing.
        QVERIFY(!QFile::exists(file + QStringLiteral(".sig")));
        QVERIFY(!QFile::exists(path(QStringLiteral("out"))));
        QCOMPARE(readFile(file), QByteArray("{}"));
    }
};

QTEST_GUILESS_MAIN(TestPackBuilder)
#include "tst_packbuilder.moc"
