// The ES module entry: the CommonJS one's functions, so that a program that both imports and
// requires the package has one module and one set of workers.
import quarvel from './index.cjs';

export const { scan, scanSync, scanMany, check } = quarvel;
export default quarvel;
