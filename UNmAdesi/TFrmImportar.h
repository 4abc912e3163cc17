#pragma once

#include <DNmAdesi/ImportacionAsignaciones.h>

#include <QDialog>

class QCheckBox;
class QLabel;
class QProgressBar;
class QTableWidget;

// Import of assignments from CSV or XLSX: a preview that marks each row ok or the reason it
// fails, the user's choice of rows and of all or nothing, then one ApplyUpdates with a progress bar
// and the server's reason beside every refused row.
class TFrmImportar : public QDialog
{
    Q_OBJECT
public:
    TFrmImportar(data::RemoteServer &server, int empresa, QString usuario,
                 QWidget *parent = nullptr);
    ~TFrmImportar() override;

    // Reads the file and shows the preview.
    void abrirArchivo(const QString &path);
    // Sends the checked rows; returns the rows written.
    int importar();
    const ImportacionAsignaciones &importacion() const { return m_importacion; }
    // Emitted after rows were written, so that the form reads its list anew.
    Q_SIGNAL void importado(int filas);

private:
    void mostrar();

    ImportacionAsignaciones m_importacion;
    QString m_usuario;
    QTableWidget *m_tabla = nullptr;
    QCheckBox *m_todoONada = nullptr;
    QProgressBar *m_progreso = nullptr;
    QLabel *m_resumen = nullptr;
};
