// Qt's image I/O for WSQ fingerprint images: once this plugin is on Qt's plugin path, QImageReader,
// QImageWriter and every program built on them (viewers, file managers' thumbnailers) read and write .wsq.
#ifndef ARCVANE_WSQ_IMAGE_PLUGIN_H
#define ARCVANE_WSQ_IMAGE_PLUGIN_H

#include <QImageIOHandler>
#include <QImageIOPlugin>

class WsqImageHandler : public QImageIOHandler {
public:
    bool canRead() const override;
    bool read(QImage *image) override;
    bool write(const QImage &image) override;
    bool supportsOption(ImageOption option) const override;
    QVariant option(ImageOption option) const override;
    void setOption(ImageOption option, const QVariant &value) override;

    // A WSQ stream starts with its start-of-image marker, FF A0.
    static bool canRead(QIODevice *device);

private:
    int quality_ = -1;
    QString description_;      // set by a writer: "Key: value" paragraphs
    QString read_description_; // what the last read found: comments, NIST_COM, warnings
};

class WsqImagePlugin : public QImageIOPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "wsq.json")

public:
    Capabilities capabilities(QIODevice *device, const QByteArray &format) const override;
    QImageIOHandler *create(QIODevice *device, const QByteArray &format = QByteArray()) const override;
};

#endif
